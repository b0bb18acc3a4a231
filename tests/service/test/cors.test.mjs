// Every answer of the listener allows the page that asked, whatever the route and outcome; preflights
// allow the headers they ask for.
import assert from "node:assert/strict";
import { test } from "node:test";

import { call, startForTest } from "./support.mjs";

const ORIGIN = "brevant://localhost";

test("preflights and answers of every route carry the asking origin", async (t) => {
  const standIn = await startForTest(t);
  const routes = [
    ["/", { "x-amz-target": "AWSCognitoIdentityProviderService.InitiateAuth" }, 400],
    ["/graphql", {}, 401],
    ["/graphql/realtime", {}, 400],
    ["/nothing-here", {}, 404],
  ];
  for (const [path, headers, status] of routes) {
    const preflight = await call(standIn, path, {
      method: "OPTIONS",
      headers: {
        origin: ORIGIN,
        "access-control-request-method": "POST",
        "access-control-request-headers": "authorization,content-type,x-amz-user-agent,x-api-key,cache-control",
      },
    });
    assert.equal(preflight.status, 204, path);
    assert.equal(preflight.headers["access-control-allow-origin"], ORIGIN, path);
    assert.equal(preflight.headers["access-control-allow-headers"], "authorization,content-type,x-amz-user-agent,x-api-key,cache-control", path);
    assert.match(preflight.headers["access-control-allow-methods"], /\bPOST\b/, path);

    const answer = await call(standIn, path, { headers: { origin: ORIGIN, ...headers }, body: "{}" });
    assert.equal(answer.status, status, path);
    assert.equal(answer.headers["access-control-allow-origin"], ORIGIN, path);
    assert.match(answer.headers["access-control-expose-headers"], /x-amzn-ErrorType/, path);
    assert.equal(typeof answer.body, "object", `${path} answers JSON`);
  }
});
