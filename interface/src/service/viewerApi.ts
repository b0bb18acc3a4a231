// The facade the control panel watches a session through as a viewer, over the client it is given.
import type { GraphqlEndpoint } from "./graphqlClient";
import * as documents from "./graphqlDocuments";
import { rootFieldRequest, trueWhenAbsent } from "./graphqlOperation";

export function createViewerApi(graphql: GraphqlEndpoint) {
  const requestRootField = rootFieldRequest(graphql);
  return {
    join: async (sessionId: string, connectionId: string, selectedLanguage: string) => {
      const joined = await requestRootField<object>(documents.JoinViewerSession, {
        input: { sessionId, connectionId, selectedLanguage },
      });
      return typeof joined === "object" && joined !== null;
    },

    leave: async (sessionId: string, connectionId: string) =>
      trueWhenAbsent(await requestRootField(documents.LeaveViewerSession, { sessionId, connectionId })),
  };
}

export type ViewerApi = ReturnType<typeof createViewerApi>;
