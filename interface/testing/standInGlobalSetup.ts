// Makes the certificate of the local stand-ins of the service that the tests running the real client library
// start, one per file (`standIn.ts`). The test workers start after this, so they trust it through
// NODE_EXTRA_CA_CERTS.
import type { TestProject } from "vitest/node";

export interface StandInCertificate {
  cert: string;
  key: string;
  certFile: string;
}

declare module "vitest" {
  export interface ProvidedContext {
    standInCertificate: StandInCertificate;
  }
}

const STAND_IN_MODULE = new URL("../../tests/service/index.mjs", import.meta.url).href;

export default async function makeStandInCertificate(project: TestProject): Promise<() => Promise<void>> {
  const { makeLocalhostCertificate } = (await import(STAND_IN_MODULE)) as {
    makeLocalhostCertificate: () => Promise<StandInCertificate & { remove(): Promise<void> }>;
  };
  const { remove, ...certificate } = await makeLocalhostCertificate();
  process.env.NODE_EXTRA_CA_CERTS = certificate.certFile;
  project.provide("standInCertificate", certificate);
  return remove;
}
