// The service's facades over one GraphQL client: the host's, the connection's, the viewer's and the session
// edits'. The control window's root makes them once; a region change drops the client they share.
import { createConnectionApi } from "./connectionApi";
import { GraphqlEndpoint } from "./graphqlClient";
import { createHostApi } from "./hostApi";
import { createSessionEditApi } from "./sessionEditApi";
import { createViewerApi } from "./viewerApi";

/** `renewTokens` renews the sign-in tokens of a request the service refused them for (the sign-in store's). */
export function createGraphqlFacades(renewTokens?: () => Promise<boolean>) {
  const graphql = new GraphqlEndpoint({ renewTokens });
  const host = createHostApi(graphql);
  return {
    /** The client the facades share, for the subscriptions and the host monitor, and dropped on a region change. */
    graphql,
    host,
    connection: createConnectionApi(graphql, host),
    viewer: createViewerApi(graphql),
    sessionEdits: createSessionEditApi(graphql),
  };
}

export type GraphqlFacades = ReturnType<typeof createGraphqlFacades>;
