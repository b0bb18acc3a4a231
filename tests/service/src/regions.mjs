// The regions of the shipped region table: each names its user pool, app client and API key, so every
// request the stand-in receives belongs to exactly one region.
import { readFile } from "node:fs/promises";

export const SHIPPED_REGIONS = new URL("../../../config/regions/regions.json", import.meta.url);

export class Regions {
  constructor(table) {
    this.list = Object.entries(table.regions).map(([code, entry]) => ({
      code,
      poolId: entry.cognitoPoolId,
      clientId: entry.cognitoClientId,
      apiKey: entry.apiKey,
    }));
  }

  get codes() {
    return this.list.map((region) => region.code);
  }

  byCode(code) {
    return this.list.find((region) => region.code === code);
  }

  byClientId(clientId) {
    return this.list.find((region) => region.clientId === clientId);
  }

  byApiKey(apiKey) {
    return this.list.find((region) => region.apiKey === apiKey);
  }
}

export async function loadRegions(file = SHIPPED_REGIONS) {
  return new Regions(JSON.parse(await readFile(file, "utf8")));
}
