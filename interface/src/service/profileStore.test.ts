import { describe, expect, it, vi } from "vitest";
import { ProfileStore, type ProfileApi } from "./profileStore";

describe("profileStore", () => {
  it("fails before it is bound with the gateway's text", async () => {
    const store = new ProfileStore();
    await store.fetchProfile();
    expect([store.profile, store.error, store.isLoading]).toEqual([null, "GraphQL gateway not configured", false]);
  });

  it.each([
    [
      "a profile",
      async () => ({ cognitoUsername: "host", canHost: true }),
      { cognitoUsername: "host", canHost: true },
      "",
    ],
    ["no profile", async () => null, null, ""],
    ["a failure with a message", async () => Promise.reject(new Error("Unauthorized")), null, "Unauthorized"],
    ["a failure without one", async () => Promise.reject({ errors: [] }), null, "Failed to fetch profile"],
  ])("fetches %s", async (_, getMyProfile, profile, error) => {
    const store = new ProfileStore({ api: { getMyProfile: vi.fn(getMyProfile) } });
    const { fetchProfile } = store;
    const fetching = fetchProfile();
    expect(store.isLoading).toBe(true);
    await fetching;
    expect([store.profile, store.error, store.isLoading]).toEqual([profile, error, false]);
  });

  it("keeps the old profile visible during a fetch, and reset empties it", async () => {
    let answer: (value: null) => void = () => undefined;
    const api: ProfileApi = { getMyProfile: async () => ({ name: "Ana" }) };
    const store = new ProfileStore({ api });
    await store.fetchProfile();
    api.getMyProfile = () => new Promise((resolve) => (answer = resolve));
    const fetching = store.fetchProfile();
    expect(store.profile).toEqual({ name: "Ana" });
    answer(null);
    await fetching;
    store.reset();
    expect([store.profile, store.error, store.isLoading]).toEqual([null, "", false]);
  });
});
