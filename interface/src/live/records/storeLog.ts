// What the live stores write to the interface log: the shared logger, or a stand-in where a store runs alone.
import type { FrontendLogger } from "../../kernel/logger";

export type StoreLog = Pick<FrontendLogger, "info" | "warn">;
