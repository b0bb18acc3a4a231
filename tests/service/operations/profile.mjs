// Who is asking: the user check before sign-in (API key) and the signed-in host's profile.

export default {
  Query: {
    checkUserExists({ username }, { state, region }) {
      const host = state.findHost(username, region.code);
      if (!host) return { success: true, userExists: false, hasPassword: null, message: "User not found", suggestedMethod: null };
      const hasPassword = host.password !== null;
      return {
        success: true,
        userExists: true,
        hasPassword,
        message: "User found",
        suggestedMethod: hasPassword ? "PASSWORD" : "OTP",
      };
    },

    getMyProfile(_args, { host }) {
      return host?.profile ?? null;
    },
  },
};
