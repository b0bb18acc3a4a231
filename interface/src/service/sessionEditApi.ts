// The facade of a live session's edits: Wi-Fi, schedule, input language, context and endpoint delay, over the
// client it is given.
import type { GraphqlEndpoint } from "./graphqlClient";
import * as documents from "./graphqlDocuments";
import { rootFieldRequest, required, trueWhenAbsent } from "./graphqlOperation";
import type {
  SessionSchedule,
  UpdateSessionContextInput,
  UpdateSessionScheduleInput,
  UpdateSessionWifiInput,
} from "./graphqlTypes";

export function createSessionEditApi(graphql: GraphqlEndpoint) {
  const requestRootField = rootFieldRequest(graphql);
  return {
    updateSessionWifi: async (input: UpdateSessionWifiInput) =>
      trueWhenAbsent(await requestRootField(documents.UpdateSessionWifi, { input })),

    updateSessionSchedule: async (input: UpdateSessionScheduleInput): Promise<SessionSchedule> =>
      (await requestRootField<SessionSchedule>(documents.UpdateSessionSchedule, { input })) ?? {
        sessionId: input.sessionId,
      },

    updateHostSessionLanguage: async (sessionId: string, connectionId: string, inputLanguage: string) => {
      const answer = required(
        await requestRootField<{ inputLanguage: string }>(documents.UpdateHostSessionLanguage, {
          sessionId,
          connectionId,
          inputLanguage,
        }),
      );
      return { inputLanguage: answer.inputLanguage };
    },

    updateSessionContext: async (edit: UpdateSessionContextInput) =>
      trueWhenAbsent(await requestRootField(documents.UpdateSessionContext, { ...edit })),

    updateSessionEndpointDelay: async (sessionId: string, endpointDelayMs: number) =>
      trueWhenAbsent(await requestRootField(documents.UpdateSessionEndpointDelay, { sessionId, endpointDelayMs })),
  };
}

export type SessionEditApi = ReturnType<typeof createSessionEditApi>;
