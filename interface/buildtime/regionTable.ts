// The built-in region table that the build embeds: the shipped table, or, for a test build, the same table
// with every region pointed at one local stand-in of the service (BREVANT_REGION_STANDIN, which the build
// directory's CMake cache hands to Vite).
import { readFileSync } from "node:fs";

const SHIPPED_TABLE = new URL("../../config/regions/regions.json", import.meta.url);
const STANDIN_FORM = /^https:\/\/localhost:([1-9]\d{0,4})$/;

type Table = { regions: Record<string, Record<string, unknown>> } & Record<string, unknown>;

/**
 * The stand-in's origin, which must be https://localhost:<port>: the client's real-time connection is always
 * wss, the content-security policy admits loopback only as localhost, and the test build trusts the
 * stand-in's certificate for localhost alone.
 */
export function standInOrigin(address: string): string {
  const port = STANDIN_FORM.exec(address)?.[1];
  if (port === undefined || Number(port) < 1 || Number(port) > 65535) {
    throw new Error(`BREVANT_REGION_STANDIN must be https://localhost:<port>, got "${address}"`);
  }
  return address;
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
