// Addresses the control panel may open in the system browser: https on a subdomain of one of the service's
// two domains, matched whole and case-sensitively, as the shell's own open scope does.
import appConfig from "../../../../config/app.json";
import { errorText } from "../../kernel/errorText";
import { logger } from "../../kernel/logger";

const escapeDots = (domain: string) => domain.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

export function externalUrlPattern(domains: readonly string[]): RegExp {
  return new RegExp(`^https://(?:[a-z0-9-]+\\.)+(?:${domains.map(escapeDots).join("|")})(?:/[^\\n]*)?$`);
}

const ALLOWED = externalUrlPattern([appConfig.domains.product, appConfig.domains.maker]);

export function isAllowedExternalUrl(url: string): boolean {
  return ALLOWED.test(url);
}

export type ShellOpener = (path: string) => Promise<unknown>;

const shellOpen: ShellOpener = async (path) => {
  const { invoke } = await import("../../kernel/commands");
  return invoke("plugin:shell|open", { path });
};

export type ExternalOpener = (url: string) => Promise<void>;

/** Opens an allowed address in the system browser; refusals and failures are logged, never shown. */
export function createExternalOpener(open: ShellOpener = shellOpen): ExternalOpener {
  return async (url) => {
    if (!isAllowedExternalUrl(url)) {
      logger.warn("openExternal: refused a URL outside the allowed domains", { url });
      return;
    }
    try {
      await open(url);
    } catch (error) {
      logger.warn("openExternal: failed to open URL", { url, error: errorText(error) });
    }
  };
}

export const openExternal: ExternalOpener = createExternalOpener();
