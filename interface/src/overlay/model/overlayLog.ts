// What the overlay stores write to the interface log: the shared logger, or a stand-in where a store runs alone.
import type { FrontendLogger } from "../../kernel/logger";

export type OverlayLog = Pick<FrontendLogger, "info" | "warn" | "error">;
