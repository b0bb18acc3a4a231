// The user pool's sign-in calls, AWS JSON 1.1 at POST /, as the client library sends them: custom challenge
// (one-time code) and password sign-in, both kinds of refresh, and token revocation.
import { randomUUID } from "node:crypto";

import { isPlainObject, parseJson, sendJson } from "./http.mjs";

const TARGET_PREFIX = "AWSCognitoIdentityProviderService.";
const REDACTED = "<redacted>";

export class CognitoError extends Error {
  constructor(type, message, status = 400) {
    super(message);
    this.type = type;
    this.status = status;
  }
}

const invalidParameter = (message) => new CognitoError("InvalidParameterException", message);
const wrongCredentials = () => new CognitoError("NotAuthorizedException", "Incorrect username or password.");
const invalidSession = () => new CognitoError("NotAuthorizedException", "Invalid session for the user.");
const expiredSession = () => new CognitoError("NotAuthorizedException", "Invalid session for the user, session is expired.");

function requireText(value, name) {
  if (typeof value !== "string" || value === "") throw invalidParameter(`Missing required parameter ${name}`);
  return value;
}

// What a record keeps of a request: everything but passwords and refresh tokens.
function redact(input) {
  const copy = structuredClone(input);
  if (isPlainObject(copy.AuthParameters)) {
    for (const key of ["PASSWORD", "REFRESH_TOKEN", "REFRESH_TOKEN_AUTH"]) {
      if (key in copy.AuthParameters) copy.AuthParameters[key] = REDACTED;
    }
  }
  for (const key of ["RefreshToken", "Token"]) if (key in copy) copy[key] = REDACTED;
  return copy;
}

export function createCognito({ state, issuer }) {
  const lifetime = () => state.settings.tokenLifetimeSeconds;

  function regionOf(input) {
    const clientId = requireText(input.ClientId, "ClientId");
    const region = state.regions.byClientId(clientId);
    if (!region) throw new CognitoError("ResourceNotFoundException", `User pool client ${clientId} does not exist.`);
    return region;
  }

  function hostOf(name, region) {
    const host = state.findHost(name, region.code);
    if (!host) throw new CognitoError("UserNotFoundException", "User does not exist.");
    return host;
  }

  function refresh(refreshToken, region) {
    if (state.settings.refreshMode === "fail") {
      throw new CognitoError("InternalErrorException", "An internal error occurred while refreshing the tokens.", 500);
    }
    const grant = issuer.refreshTokenRecord(refreshToken);
    if (state.settings.refreshMode === "refuse" || !grant || grant.region !== region.code) {
      throw new CognitoError("NotAuthorizedException", "Invalid Refresh Token");
    }
    if (grant.revoked) throw new CognitoError("NotAuthorizedException", "Refresh Token has been revoked");
    const host = state.hosts.get(grant.username);
    if (!host) throw new CognitoError("UserNotFoundException", "User does not exist.");
    return { host, tokens: issuer.tokens(host, region, { lifetimeSeconds: lifetime(), ...grant }) };
  }

  const operations = {
    InitiateAuth(input, region) {
      const parameters = isPlainObject(input.AuthParameters) ? input.AuthParameters : {};
      switch (input.AuthFlow) {
        case "CUSTOM_AUTH": {
          const host = hostOf(requireText(parameters.USERNAME, "USERNAME"), region);
          return {
            username: host.username,
            output: {
              ChallengeName: "CUSTOM_CHALLENGE",
              Session: state.openChallenge(host, region),
              ChallengeParameters: { USERNAME: host.username },
            },
          };
        }
        case "USER_PASSWORD_AUTH": {
          const host = hostOf(requireText(parameters.USERNAME, "USERNAME"), region);
          if (host.password === null || requireText(parameters.PASSWORD, "PASSWORD") !== host.password) {
            throw wrongCredentials();
          }
          return {
            username: host.username,
            output: { ChallengeParameters: {}, AuthenticationResult: issuer.signIn(host, region, lifetime()) },
          };
        }
        case "REFRESH_TOKEN_AUTH":
        case "REFRESH_TOKEN": {
          const { host, tokens } = refresh(requireText(parameters.REFRESH_TOKEN, "REFRESH_TOKEN"), region);
          return { username: host.username, output: { ChallengeParameters: {}, AuthenticationResult: tokens } };
        }
        case undefined:
          throw invalidParameter("Missing required parameter AuthFlow");
        default:
          throw invalidParameter(`${input.AuthFlow} flow not enabled for this client`);
      }
    },

    RespondToAuthChallenge(input, region) {
      if (input.ChallengeName !== "CUSTOM_CHALLENGE") {
        throw invalidParameter(`The challenge ${JSON.stringify(input.ChallengeName)} is not one this pool sends`);
      }
      const responses = isPlainObject(input.ChallengeResponses) ? input.ChallengeResponses : {};
      const name = requireText(responses.USERNAME, "USERNAME");
      const answer = requireText(responses.ANSWER, "ANSWER");
      const challenge = state.takeChallenge(requireText(input.Session, "Session"));
      if (!challenge || challenge.region !== region.code) throw invalidSession();
      if (state.challengeExpired(challenge)) throw expiredSession();
      const host = state.hosts.get(challenge.username);
      if (!host || state.findHost(name, region.code) !== host) throw invalidSession();
      if (answer !== challenge.code) {
        // The last allowed wrong answer ends the sign-in; the session is spent either way.
        const attempts = challenge.attempts + 1;
        if (state.attemptsSpent(attempts)) throw wrongCredentials();
        return {
          username: host.username,
          output: {
            ChallengeName: "CUSTOM_CHALLENGE",
            Session: state.continueChallenge({ ...challenge, attempts }),
            ChallengeParameters: { USERNAME: host.username },
          },
        };
      }
      return {
        username: host.username,
        output: { ChallengeParameters: {}, AuthenticationResult: issuer.signIn(host, region, lifetime()) },
      };
    },

    GetTokensFromRefreshToken(input, region) {
      const { host, tokens } = refresh(requireText(input.RefreshToken, "RefreshToken"), region);
      return { username: host.username, output: { AuthenticationResult: tokens } };
    },

    // Revoking ends the refresh token of a sign-in; an unknown token is no error.
    RevokeToken(input, region) {
      const grant = issuer.refreshTokenRecord(requireText(input.Token, "Token"));
      if (grant && grant.region === region.code) grant.revoked = true;
      return { username: grant?.username, output: {} };
    },
  };

  return async function handleCognito(request, response, body) {
    const target = request.headers["x-amz-target"] ?? "";
    const operation = target.startsWith(TARGET_PREFIX) ? target.slice(TARGET_PREFIX.length) : undefined;
    const input = parseJson(body);
    const requestId = randomUUID();
    let region;
    let outcome;
    try {
      if (!operation || !Object.hasOwn(operations, operation)) {
        throw new CognitoError("UnknownOperationException", `The stand-in's user pool does not serve "${target}"`);
      }
      if (!isPlainObject(input)) throw new CognitoError("SerializationException", "The request body is not a JSON object");
      region = regionOf(input);
      const { username, output } = operations[operation](input, region);
      const result = output.AuthenticationResult ? "tokens" : output.ChallengeName ? "challenge" : "done";
      outcome = { status: 200, username, result };
      sendJson(response, 200, output, { "content-type": "application/x-amz-json-1.1", "x-amzn-requestid": requestId });
    } catch (error) {
      if (!(error instanceof CognitoError)) throw error;
      outcome = { status: error.status, error: error.type, message: error.message };
      sendJson(response, error.status, { __type: error.type, message: error.message }, {
        "content-type": "application/x-amz-json-1.1",
        "x-amzn-requestid": requestId,
        "x-amzn-errortype": error.type,
      });
    }
    state.record("cognito", {
      operation: operation ?? target,
      region: region?.code ?? null,
      input: isPlainObject(input) ? redact(input) : null,
      ...outcome,
    });
  };
}
