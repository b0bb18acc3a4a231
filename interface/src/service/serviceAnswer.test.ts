import { describe, expect, it } from "vitest";
import { TimedOutError } from "../kernel/timers";
import { serviceAnswerOf } from "./serviceAnswer";

/** A rejection of the GraphQL client wrapping the failure of its HTTP request. */
const wrapping = (failure: object) => ({ data: {}, errors: [{ message: "wrapped", originalError: failure }] });

describe("what the service answered to a failed request", () => {
  it.each<[string, unknown, string | null]>([
    [
      "an HTTP error status whose body says nothing",
      wrapping(Object.assign(new Error("Unknown error"), { $metadata: { httpStatusCode: 500 } })),
      "HTTP 500",
    ],
    [
      "an HTTP error status with a message",
      wrapping(Object.assign(new Error("Bad gateway"), { response: { statusCode: 502 } })),
      "HTTP 502: Bad gateway",
    ],
    ["a GraphQL error over HTTP 200", { data: null, errors: [{ message: "Session not found" }] }, "Session not found"],
    [
      "no answer: the network failed",
      wrapping(Object.assign(new Error("A network error"), { name: "NetworkError" })),
      null,
    ],
    ["no answer in time", new TimedOutError("Session info request timed out"), null],
    ["a failure of this computer's own", new Error("No current user"), null],
  ])("%s", (_case, failure, answer) => {
    expect(serviceAnswerOf(failure)).toBe(answer);
  });
});
