// The facade the control panel watches a session through as a viewer.
import * as documents from "./graphqlDocuments";
import { requestRootField, trueWhenAbsent } from "./graphqlOperation";

export const viewerApi = {
  join: async (sessionId: string, connectionId: string, selectedLanguage: string) => {
    const joined = await requestRootField<object>(documents.JoinViewerSession, {
      input: { sessionId, connectionId, selectedLanguage },
    });
    return typeof joined === "object" && joined !== null;
  },

  leave: async (sessionId: string, connectionId: string) =>
    trueWhenAbsent(await requestRootField(documents.LeaveViewerSession, { sessionId, connectionId })),
};

export type ViewerApi = typeof viewerApi;
