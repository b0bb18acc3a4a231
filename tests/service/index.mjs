// The stand-in for test set-ups (Vitest global setups, node:test): start it, read its settings, stop it.
export { DEFAULT_PORT, startStandIn } from "./src/server.mjs";
export { makeLocalhostCertificate } from "./src/certificate.mjs";
export { SCHEMA_FILE } from "./src/schema.mjs";
