import { describe, expect, it } from "vitest";
import { errorText, failureMessage } from "./errorText";

describe("a failure's message", () => {
  it.each([
    ["an error object", new Error("Incorrect username or password."), "Incorrect username or password."],
    ["an error without a message", new Error(""), undefined],
    [
      "a GraphQL answer's errors list",
      { data: {}, errors: [{ message: "A network error has occurred." }, { message: "second" }] },
      "A network error has occurred.",
    ],
    ["an empty errors list", { data: null, errors: [] }, undefined],
    ["an errors list whose first has no message", { errors: [{ errorType: "Unauthorized" }] }, undefined],
    ["a command's rejection text", "no access to the platform secure storage", undefined],
    [
      "an error-like record",
      { name: "NetworkError", message: "A network error has occurred." },
      "A network error has occurred.",
    ],
    ["null", null, undefined],
    ["a number", 42, undefined],
  ])("of %s", (_name, failure, expected) => {
    expect(failureMessage(failure)).toBe(expected);
  });

  it("as log text falls back to the value itself", () => {
    expect([
      errorText({ errors: [{ message: "denied" }] }),
      errorText("refused"),
      errorText(42),
      errorText(new Error("")),
    ]).toEqual(["denied", "refused", "42", ""]);
  });
});
