// Who a request speaks for: a signed-in host of one region (an access token this stand-in issued), or a
// region's API key.
import { TokenRefused } from "./tokens.mjs";

export function userPoolPrincipal({ state, issuer }, accessToken) {
  const claims = issuer.verify(accessToken, "access");
  const region = state.regions.byClientId(claims.client_id);
  if (!region) throw new TokenRefused("invalid");
  return { auth: "userPool", region, username: claims.username, host: state.hosts.get(claims.username) ?? null };
}

export function apiKeyPrincipal({ state }, apiKey) {
  const region = state.regions.byApiKey(apiKey);
  return region ? { auth: "apiKey", region, username: null, host: null } : undefined;
}
