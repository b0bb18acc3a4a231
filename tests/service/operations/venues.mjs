// The host's venues with their Wi-Fi and context templates, the built-in templates and the languages.
import { DEFAULT_TEMPLATES, LANGUAGES, liveStateOf } from "./liveState.mjs";

export default {
  Query: {
    getMyHostVenues(_args, context) {
      const live = liveStateOf(context);
      const account = live.account(context);
      return account.venues.map((venue) => ({ ...venue, activeSessionsCount: live.activeSessionsAt(venue.venueId, account.key) }));
    },

    getVenueContextTemplates({ venueId }, context) {
      const live = liveStateOf(context);
      live.venueOf(context, venueId);
      return live.account(context).venueTemplates.get(venueId) ?? [];
    },

    getDefaultContextTemplates() {
      return DEFAULT_TEMPLATES;
    },

    getTranscribeLanguages() {
      return { languages: LANGUAGES, count: LANGUAGES.length, service: "stand-in" };
    },
  },

  Mutation: {
    updateMyVenueWifi({ input }, context) {
      const venue = liveStateOf(context).venueOf(context, input.venueId);
      venue.wifiNetworkName = input.wifiNetworkName ?? null;
      venue.wifiPassword = input.wifiPassword ?? null;
      return { venueId: venue.venueId, wifiNetworkName: venue.wifiNetworkName, wifiPassword: venue.wifiPassword };
    },
  },
};
