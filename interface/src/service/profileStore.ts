// The signed-in host's profile as the service reports it.
import { action, makeObservable, observable, runInAction } from "mobx";
import { failureMessage } from "../kernel/errorText";
import type { Profile } from "./graphqlTypes";

export interface ProfileApi {
  getMyProfile(): Promise<Profile | null>;
}

export const unboundProfileApi: ProfileApi = {
  getMyProfile: async () => Promise.reject(new Error("GraphQL gateway not configured")),
};

export class ProfileStore {
  api: ProfileApi;
  profile: Profile | null = null;
  isLoading = false;
  error = "";

  constructor({ api = unboundProfileApi }: { api?: ProfileApi } = {}) {
    this.api = api;
    makeObservable(this, {
      api: observable.ref,
      profile: observable.ref,
      isLoading: observable,
      error: observable,
      reset: action.bound,
    });
    this.fetchProfile = this.fetchProfile.bind(this);
  }

  /** Fetches the profile; a failure leaves no profile and its message in `error`. Never rejects. */
  async fetchProfile(): Promise<void> {
    runInAction(() => {
      this.isLoading = true;
      this.error = "";
    });
    try {
      const profile = await this.api.getMyProfile();
      runInAction(() => {
        this.profile = profile;
      });
    } catch (failure) {
      runInAction(() => {
        this.profile = null;
        this.error = failureMessage(failure) ?? "Failed to fetch profile";
      });
    }
    runInAction(() => {
      this.isLoading = false;
    });
  }

  reset(): void {
    this.profile = null;
    this.isLoading = false;
    this.error = "";
  }
}
