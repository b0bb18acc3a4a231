// Starts local stand-ins of the service for the tests that run the real client library against one: each file
// asks for a stand-in of its own (`standIn.ts`) and stops it when done, so that files run beside each other and a
// file may reset its stand-in. They run here, in the main process, on one certificate made at the start: the test
// workers start after this, so they trust it through NODE_EXTRA_CA_CERTS.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import type { TestProject } from "vitest/node";

interface Certificate {
  cert: string;
  key: string;
  certFile: string;
  remove(): Promise<void>;
}

interface StandIn {
  origin: string;
  controlUrl: string;
  stop(): Promise<unknown>;
}

/** What a file's stand-in answers: its origin and control endpoint. */
export interface StartedStandIn {
  id: number;
  origin: string;
  controlUrl: string;
}

declare module "vitest" {
  export interface ProvidedContext {
    standInStarter: string;
  }
}

const STAND_IN_MODULE = new URL("../../tests/service/index.mjs", import.meta.url).href;

export default async function startStandInStarter(project: TestProject): Promise<() => Promise<void>> {
  const { makeLocalhostCertificate, startStandIn } = (await import(STAND_IN_MODULE)) as {
    makeLocalhostCertificate(): Promise<Certificate>;
    startStandIn(options: { port: number; certificate: Certificate }): Promise<StandIn>;
  };
  const certificate = await makeLocalhostCertificate();
  process.env.NODE_EXTRA_CA_CERTS = certificate.certFile;
  const running = new Map<number, StandIn>();
  let started = 0;

  // POST / starts a stand-in and answers it; DELETE /<id> stops that one.
  const starter = createServer((request, response) => {
    const answer = (status: number, body: unknown) =>
      response.writeHead(status, { "content-type": "application/json" }).end(JSON.stringify(body));
    const stopped = running.get(Number(request.url?.slice(1)));
    const run = async () => {
      if (request.method === "POST" && request.url === "/") {
        const id = (started += 1);
        const standIn = await startStandIn({ port: 0, certificate });
        running.set(id, standIn);
        return answer(201, { id, origin: standIn.origin, controlUrl: standIn.controlUrl } satisfies StartedStandIn);
      }
      if (request.method === "DELETE" && stopped) {
        running.delete(Number(request.url?.slice(1)));
        await stopped.stop();
        return answer(200, { stopped: true });
      }
      answer(404, { error: `no stand-in request ${request.method} ${request.url}` });
    };
    run().catch((error: unknown) => answer(500, { error: String(error) }));
  });
  await new Promise<void>((resolve) => starter.listen(0, "127.0.0.1", resolve));
  project.provide("standInStarter", `http://127.0.0.1:${(starter.address() as AddressInfo).port}`);

  return async () => {
    await new Promise((resolve) => starter.close(resolve));
    await Promise.all([...running.values()].map((standIn) => standIn.stop()));
    await certificate.remove();
  };
}
