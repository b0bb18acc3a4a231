// The sign-in that ends while the host is signed in: the pool refused to refresh the tokens (the refresh
// token was revoked or has expired) and the library dropped them, so every call for the host fails until
// the host signs in again.
import { logger } from "../kernel/logger";
import { isSessionRefusal, type AuthStore } from "./authStore";
import type { HubListen } from "./graphqlClient";

/**
 * Marks the sign-in expired each time the library reports a refresh the pool refused while a host is signed
 * in; answers what ends the listening.
 */
export function followSignInLoss(listen: HubListen, auth: Pick<AuthStore, "isAuthenticated" | "markSessionExpired">) {
  return listen("auth", ({ payload }) => {
    if (payload?.event !== "tokenRefresh_failure") return;
    const error = (payload.data as { error?: unknown } | undefined)?.error;
    if (!isSessionRefusal(error) || !auth.isAuthenticated) return;
    logger.warn("auth: the pool refused to refresh the sign-in; the host must sign in again", {
      error: (error as { name?: string }).name,
    });
    auth.markSessionExpired();
  });
}
