// Starts the local stand-in of the service for the tests that run the real client library against it. The
// test workers start after this, so they trust its certificate through NODE_EXTRA_CA_CERTS.
import type { TestProject } from "vitest/node";

interface StandIn {
  origin: string;
  certFile: string;
  controlUrl: string;
  stop(): Promise<void>;
}

declare module "vitest" {
  export interface ProvidedContext {
    standInOrigin: string;
    standInControl: string;
  }
}

const STAND_IN_MODULE = new URL("../../tests/service/index.mjs", import.meta.url).href;

export default async function startStandInForTests(project: TestProject): Promise<() => Promise<void>> {
  const { startStandIn } = (await import(STAND_IN_MODULE)) as {
    startStandIn: (options: { port: number }) => Promise<StandIn>;
  };
  const standIn = await startStandIn({ port: 0 });
  process.env.NODE_EXTRA_CA_CERTS = standIn.certFile;
  project.provide("standInOrigin", standIn.origin);
  project.provide("standInControl", standIn.controlUrl);
  return () => standIn.stop();
}
