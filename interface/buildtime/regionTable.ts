// The built-in region table that the build embeds: the shipped table, or, for a test build, the same table
// with every region pointed at one local stand-in of the service (BREVANT_REGION_STANDIN, a loopback origin).
import { readFileSync } from "node:fs";

const SHIPPED_TABLE = new URL("../../config/regions/regions.json", import.meta.url);
const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);

type Table = { regions: Record<string, Record<string, unknown>> } & Record<string, unknown>;

/** The stand-in's origin; anything but an HTTP(S) origin on a loopback host is refused. */
export function standInOrigin(address: string): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    throw new Error(`BREVANT_REGION_STANDIN is not an address: "${address}"`);
  }
  if (!["http:", "https:"].includes(url.protocol) || !LOOPBACK_HOSTS.has(url.hostname)) {
    throw new Error(`BREVANT_REGION_STANDIN must be an http(s) address on a loopback host, got "${address}"`);
  }
  if (url.pathname !== "/" || url.search || url.hash) {
    throw new Error(`BREVANT_REGION_STANDIN must be an origin without a path, got "${address}"`);
  }
  return url.origin;
}

/** Every region's endpoints at the stand-in; identifiers and everything else stay as shipped. */
export function pointAtStandIn(table: Table, address: string): Table {
  const origin = standInOrigin(address);
  const regions = Object.fromEntries(
    Object.entries(table.regions).map(([code, entry]) => [
      code,
      { ...entry, graphqlUrl: `${origin}/graphql`, audioUrl: origin, frontendUrl: origin, userPoolEndpoint: origin },
    ]),
  );
  return { ...table, regions };
}

/** The table as one JSON text: the shipped one, or pointed at the stand-in when its origin is given. */
export function builtInRegionTable(standIn: string | undefined): string {
  const shipped = readFileSync(SHIPPED_TABLE, "utf8");
  return standIn ? JSON.stringify(pointAtStandIn(JSON.parse(shipped) as Table, standIn)) : shipped;
}
