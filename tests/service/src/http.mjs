// HTTP plumbing shared by the listener's routes: CORS, bounded request bodies, JSON answers.

export const MAX_BODY_BYTES = 20 * 1024 * 1024;

export class BodyTooLarge extends Error {
  constructor() {
    super(`the request body exceeds ${MAX_BODY_BYTES} bytes`);
  }
}

// Every answer allows the page that asked (the app's page is "brevant://localhost"); a preflight gets the
// headers it asked for.
export function corsHeaders(request) {
  const headers = {
    "access-control-allow-origin": request.headers.origin ?? "*",
    "access-control-expose-headers": "x-amzn-RequestId, x-amzn-ErrorType, x-amzn-ErrorMessage, Date",
    vary: "Origin",
  };
  if (request.method === "OPTIONS") {
    headers["access-control-allow-methods"] = "GET, POST, OPTIONS";
    headers["access-control-max-age"] = "600";
    const asked = request.headers["access-control-request-headers"];
    if (asked) headers["access-control-allow-headers"] = asked;
  }
  return headers;
}

export function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        request.removeAllListeners("data");
        request.resume();
        reject(new BodyTooLarge());
        return;
      }
      chunks.push(chunk);
    });
    request.on("end", () => resolve(Buffer.concat(chunks)));
    request.on("error", reject);
  });
}

// The body as JSON, or undefined when it is not JSON.
export function parseJson(body) {
  try {
    return JSON.parse(body.toString("utf8"));
  } catch {
    return undefined;
  }
}

export function sendJson(response, status, value, headers = {}) {
  const text = JSON.stringify(value);
  response.writeHead(status, {
    ...headers,
    "content-type": headers["content-type"] ?? "application/json",
    "content-length": Buffer.byteLength(text),
  });
  response.end(text);
}

export const isPlainObject = (value) => typeof value === "object" && value !== null && !Array.isArray(value);
