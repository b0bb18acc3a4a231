// The stand-in of the cloud service: one HTTPS listener reached as localhost for the user pool (POST /),
// GraphQL (POST /graphql) and its real-time endpoint (wss /graphql/realtime), plus the control API.
import { createServer } from "node:https";

import areas from "../operations/index.mjs";
import { attachAudio } from "./audio.mjs";
import { makeLocalhostCertificate } from "./certificate.mjs";
import { createCognito } from "./cognito.mjs";
import { realtimeRoutes, serviceRoutes, startControl } from "./control.mjs";
import { startDemoCaptions } from "./demoCaptions.mjs";
import { createGraphqlEndpoint } from "./graphql.mjs";
import { BodyTooLarge, corsHeaders, readBody, sendJson } from "./http.mjs";
import { listenOnLocalhost, listenPrivately } from "./listen.mjs";
import { startNarration } from "./narration.mjs";
import { createNetwork } from "./network.mjs";
import { loadRegions } from "./regions.mjs";
import { REALTIME_PATH, createRealtime } from "./realtime.mjs";
import { makeSchema } from "./schema.mjs";
import { StandInState } from "./state.mjs";
import { TokenIssuer } from "./tokens.mjs";

export const DEFAULT_PORT = 4599;
const SOCKET_IO_PATH = "/socket.io/";

function router(routes) {
  return async function handleRequest(request, response) {
    for (const [name, value] of Object.entries(corsHeaders(request))) response.setHeader(name, value);
    const path = new URL(request.url, "https://localhost").pathname;
    try {
      if (request.method === "OPTIONS") {
        response.writeHead(204).end();
        return;
      }
      const route = routes[path];
      if (!route) {
        sendJson(response, 404, { message: `The stand-in serves nothing at ${path}` });
      } else if (!route.methods.includes(request.method)) {
        sendJson(response, route.refusal?.status ?? 405, {
          message: route.refusal?.message ?? `${path} takes ${route.methods.join(", ")}, not ${request.method}`,
        });
      } else {
        await route.handle(request, response, await readBody(request));
      }
    } catch (error) {
      if (response.headersSent) {
        response.destroy(error);
      } else if (error instanceof BodyTooLarge) {
        sendJson(response, 413, { message: error.message });
      } else {
        sendJson(response, 500, { message: `The stand-in failed: ${error.message}` });
      }
    }
  };
}

// Starts the stand-in. `port` 0 picks a free port; the control API listens on `controlPort` (0: a free one);
// real-time connections get a keep-alive every `keepAliveMs`. `data` is what an earlier stand-in's
// `stop({ keepData: true })` answered: the new one goes on with that service's data, certificate and token
// keys, as a service does after a restart, while its live connections are gone. For trying the application by
// hand, `narration` ({print, summaryMs}) tells what the stand-in receives and `demoCaptions` ({intervalMs})
// publishes demo captions while audio flows. `certificate` is one the caller made (`makeLocalhostCertificate()`)
// and removes, so that stand-ins started beside each other can share the one file their clients trust.
export async function startStandIn({ port = DEFAULT_PORT, controlPort = 0, regionsFile, keepAliveMs, narration, demoCaptions, data, certificate: given } = {}) {
  const certificate = data?.certificate ?? (given ? { ...given, remove: () => undefined } : await makeLocalhostCertificate());
  let keptData;
  const closers = [() => (keptData ? undefined : certificate.remove())];
  let state;
  let issuer;
  let network;
  const stop = async ({ keepData = false } = {}) => {
    keptData = keepData && state && issuer ? { state, certificate, tokens: issuer.durable(), network: network?.durable() } : undefined;
    for (const close of closers.splice(0).reverse()) await close();
    return keptData;
  };
  try {
    state = data?.state ?? new StandInState(await loadRegions(regionsFile));
    // Clients reach the server through the network, whose faults the control API steers.
    const server = createServer({ cert: certificate.cert, key: certificate.key });
    network = createNetwork(await listenPrivately(server), data?.network);
    closers.push(() => new Promise((resolve) => server.close(() => resolve())));
    const listening = await listenOnLocalhost(network.relay, port);
    const origin = `https://localhost:${listening.port}`;

    issuer = new TokenIssuer(origin, data?.tokens);
    const service = { state, issuer, schema: makeSchema(areas) };
    server.on(
      "request",
      router({
        "/": { methods: ["POST"], handle: createCognito(service) },
        "/graphql": { methods: ["POST"], handle: createGraphqlEndpoint(service) },
        [REALTIME_PATH]: {
          methods: [],
          refusal: { status: 400, message: "The real-time endpoint takes WebSocket upgrades with the graphql-ws subprotocol only" },
        },
      }),
    );
    // Socket.IO takes over the listener's request handling for its own path and passes on the rest.
    const audio = attachAudio(server, service);
    service.audioNamespace = audio.audio;
    for (const area of areas) area.audio?.(service, audio.audio);
    const realtime = createRealtime(service, { keepAliveMs });
    // Resolvers announce what they change on the subscriptions.
    service.realtime = realtime;
    if (narration) closers.push(startNarration(service, narration.print, narration));
    if (demoCaptions) closers.push(startDemoCaptions(service, demoCaptions));
    // Closing Socket.IO closes the listener too, once its connections are gone.
    closers.push(() => {
      listening.close();
      network.close();
      realtime.close();
      server.closeAllConnections();
      return audio.close();
    });
    server.on("upgrade", (request, socket, head) => {
      const path = new URL(request.url, "https://localhost").pathname;
      if (path === REALTIME_PATH) realtime.handleUpgrade(request, socket, head);
      else if (!path.startsWith(SOCKET_IO_PATH)) socket.end("HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n");
    });

    const reset = () => {
      state.reset();
      network.restore();
      issuer.forgetRefreshTokens();
      realtime.reset();
      for (const area of areas) area.reset?.(service);
    };
    const areaRoutes = areas.flatMap((area) => area.controlRoutes?.(service) ?? []);
    const control = await startControl([...serviceRoutes({ state, issuer, reset }), ...realtimeRoutes(realtime), ...network.controlRoutes(), ...areaRoutes], controlPort);
    closers.push(() => new Promise((resolve) => control.server.close(resolve)));

    return {
      origin,
      port: listening.port,
      certFile: certificate.certFile,
      controlUrl: control.url,
      state,
      settings() {
        return [
          `BREVANT_REGION_STANDIN=${origin}`,
          `NODE_EXTRA_CA_CERTS=${certificate.certFile}`,
          `BREVANT_STANDIN_CERT=${certificate.certFile}`,
          `BREVANT_STANDIN_CONTROL=${control.url}`,
        ];
      },
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
