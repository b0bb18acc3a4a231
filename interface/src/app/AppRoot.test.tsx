import { render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { logger } from "../kernel/logger";

afterEach(() => {
  vi.restoreAllMocks();
  vi.doUnmock("../panel/ControlPanel");
  vi.resetModules();
});

describe("AppRoot", () => {
  it("leaves the page empty and logs when the root's module cannot be loaded", async () => {
    vi.doMock("../panel/ControlPanel", () => ({
      get ControlPanel(): never {
        throw new Error("chunk failed to load");
      },
    }));
    // React reports the caught error once more as an uncaught page error in development builds.
    const quiet = (event: ErrorEvent) => event.preventDefault();
    window.addEventListener("error", quiet);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const error = vi.spyOn(logger, "error");
    const [{ AppRoot }, { createRootStore }] = await Promise.all([import("./AppRoot"), import("./rootStore")]);
    const { container } = render(<AppRoot stores={createRootStore()} />);
    await waitFor(() => expect(error).toHaveBeenCalledWith("AppRoot: the window's root failed", expect.anything()));
    expect(container.innerHTML).toBe("");
    window.removeEventListener("error", quiet);
  });
});
