// The user pool's tokens. Access and ID tokens are JWTs signed with a key of this process (clients only
// decode them; the stand-in checks its own signature and the expiry, which a test may bring forward to now).
// Refresh tokens are opaque.
import { createHmac, randomBytes, randomUUID, timingSafeEqual } from "node:crypto";

const base64url = (value) => Buffer.from(value).toString("base64url");

export class TokenRefused extends Error {
  constructor(reason) {
    super(reason === "expired" ? "Token has expired." : "Token is not valid.");
    this.reason = reason;
  }
}

export class TokenIssuer {
  /**
   * `kept`: the signing key, refresh tokens and expiries of an earlier issuer (`durable()`), so its tokens stay
   * good, or expired.
   */
  constructor(origin, kept) {
    this.origin = origin;
    this.key = kept?.key ?? randomBytes(32);
    this.refreshTokens = kept?.refreshTokens ?? new Map();
    this.unexpired = kept?.unexpired ?? new Map(); // username -> the jti of each access and ID token issued
    this.expired = kept?.expired ?? new Set(); // jti of the tokens expired before their time
  }

  durable() {
    return { key: this.key, refreshTokens: this.refreshTokens, unexpired: this.unexpired, expired: this.expired };
  }

  // Every access and ID token issued to the host so far is expired from now on, as if its lifetime had passed;
  // answers how many were.
  expireTokensOf(username) {
    const issued = this.unexpired.get(username) ?? [];
    this.unexpired.delete(username);
    for (const jti of issued) this.expired.add(jti);
    return issued.length;
  }

  sign(payload) {
    const head = `${base64url(JSON.stringify({ kid: "stand-in", alg: "HS256" }))}.${base64url(JSON.stringify(payload))}`;
    return `${head}.${createHmac("sha256", this.key).update(head).digest("base64url")}`;
  }

  // The claims of a token this process signed, of the given use ("access" or "id"), not yet expired.
  verify(token, use) {
    const parts = typeof token === "string" ? token.split(".") : [];
    if (parts.length !== 3) throw new TokenRefused("invalid");
    const expected = createHmac("sha256", this.key).update(`${parts[0]}.${parts[1]}`).digest();
    const given = Buffer.from(parts[2], "base64url");
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) throw new TokenRefused("invalid");
    const claims = JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8"));
    if (claims.token_use !== use) throw new TokenRefused("invalid");
    if (claims.exp * 1000 <= Date.now() || this.expired.has(claims.jti)) throw new TokenRefused("expired");
    return claims;
  }

  // Access and ID tokens for a host of a region; `originJti` ties them to the refresh token of their sign-in.
  tokens(host, region, { lifetimeSeconds, originJti, authTime }) {
    const iat = Math.floor(Date.now() / 1000);
    const common = {
      sub: host.sub,
      iss: `${this.origin}/${region.poolId}`,
      origin_jti: originJti,
      event_id: randomUUID(),
      auth_time: authTime,
      iat,
      exp: iat + lifetimeSeconds,
    };
    const access = {
      ...common,
      token_use: "access",
      scope: "aws.cognito.signin.user.admin",
      jti: randomUUID(),
      client_id: region.clientId,
      username: host.username,
    };
    const id = {
      ...common,
      token_use: "id",
      jti: randomUUID(),
      aud: region.clientId,
      "cognito:username": host.username,
      ...(host.email ? { email: host.email, email_verified: true } : {}),
      ...(host.phoneNumber ? { phone_number: host.phoneNumber, phone_number_verified: true } : {}),
    };
    const issued = this.unexpired.get(host.username) ?? [];
    this.unexpired.set(host.username, [...issued, access.jti, id.jti]);
    return { AccessToken: this.sign(access), IdToken: this.sign(id), ExpiresIn: lifetimeSeconds, TokenType: "Bearer" };
  }

  // A new sign-in: its refresh token and the tokens that go with it.
  signIn(host, region, lifetimeSeconds) {
    const originJti = randomUUID();
    const authTime = Math.floor(Date.now() / 1000);
    const refreshToken = base64url(randomBytes(48));
    this.refreshTokens.set(refreshToken, { username: host.username, region: region.code, originJti, authTime, revoked: false });
    return { ...this.tokens(host, region, { lifetimeSeconds, originJti, authTime }), RefreshToken: refreshToken };
  }

  refreshTokenRecord(token) {
    return this.refreshTokens.get(token);
  }

  forgetRefreshTokens() {
    this.refreshTokens.clear();
  }
}
