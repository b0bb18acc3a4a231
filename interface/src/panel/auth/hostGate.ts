export type HostGateReason = "beta" | "not-host" | "no-venues" | "ok";

export interface HostFlags {
  canHost?: boolean | null;
  betaAccess?: boolean | null;
}

export function hostGateReason(
  flags: HostFlags | null | undefined,
  venueCount: number,
  environment: string,
): HostGateReason {
  if (environment === "beta" && flags?.betaAccess !== true) return "beta";
  if (flags?.canHost === true) return venueCount < 1 ? "no-venues" : "ok";
  return "not-host";
}
