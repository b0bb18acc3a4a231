// The service's regions: their endpoints and identifiers, the region used by default, the environment and
// the service's capabilities. The built-in table is chosen when the interface is built.
import { errorText } from "../kernel/errorText";
import { logger } from "../kernel/logger";

export interface RegionEntry {
  name: string;
  displayName?: string;
  country: string;
  countryName?: string;
  graphqlUrl: string;
  audioUrl: string;
  cognitoPoolId: string;
  cognitoClientId: string;
  apiKey: string;
  frontendUrl?: string;
  [extra: string]: unknown;
}

export interface RegionCapabilities {
  hostMonitorOutputs: boolean;
}

export interface RegionConfig {
  primary: string;
  environment?: string;
  appName?: string;
  domainKey?: string;
  capabilities: RegionCapabilities;
  regions: Record<string, RegionEntry>;
}

const REQUIRED_ENTRY_FIELDS = [
  "name",
  "country",
  "graphqlUrl",
  "audioUrl",
  "cognitoPoolId",
  "cognitoClientId",
  "apiKey",
] as const;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isNonEmptyText(value: unknown): value is string {
  return typeof value === "string" && value.length > 0;
}

function isRegionEntry(value: unknown): value is RegionEntry {
  return isPlainObject(value) && REQUIRED_ENTRY_FIELDS.every((field) => isNonEmptyText(value[field]));
}

/**
 * A usable configuration, or null. Regions that lack a required field are dropped; the configuration is
 * unusable when its primary region is not among those kept.
 */
export function parseRegionConfig(value: unknown, defaultEnvironment = "dev"): RegionConfig | null {
  if (!isPlainObject(value) || typeof value.primary !== "string" || !isPlainObject(value.regions)) return null;
  const regions = Object.fromEntries(
    Object.entries(value.regions).filter(([, entry]) => isRegionEntry(entry)),
  ) as Record<string, RegionEntry>;
  if (!Object.hasOwn(regions, value.primary)) return null;
  const capabilities = value.capabilities;
  return {
    primary: value.primary,
    environment: isNonEmptyText(value.environment) ? value.environment : defaultEnvironment,
    ...(typeof value.appName === "string" ? { appName: value.appName } : {}),
    ...(typeof value.domainKey === "string" ? { domainKey: value.domainKey } : {}),
    capabilities: { hostMonitorOutputs: isPlainObject(capabilities) && capabilities.hostMonitorOutputs === true },
    regions,
  };
}

function fixtureRegion(code: string, name: string, displayName: string, country: string, countryName: string) {
  return {
    [code]: {
      name,
      displayName,
      country,
      countryName,
      graphqlUrl: `https://graphql.${code}.dev.brevant.app/graphql`,
      audioUrl: `https://audio.${code}.dev.brevant.app`,
      cognitoPoolId: `${code}_placeholder`,
      cognitoClientId: "placeholder-client-id",
      apiKey: "placeholder-api-key",
      frontendUrl: "https://app.dev.brevant.app",
    },
  };
}

/** The development configuration, used when the built-in table is unusable. Its identifiers are placeholders. */
export const FIXTURE_REGION_CONFIG: RegionConfig = {
  primary: "ap-southeast-2",
  environment: "dev",
  appName: "Brevant Overlay (development)",
  capabilities: { hostMonitorOutputs: false },
  regions: {
    ...fixtureRegion("ap-southeast-2", "Sydney", "Sydney", "au", "Australia"),
    ...fixtureRegion("sa-east-1", "SaoPaulo", "São Paulo", "br", "Brazil"),
    ...fixtureRegion("eu-west-2", "London", "London", "uk", "United Kingdom"),
    ...fixtureRegion("us-west-2", "Oregon", "Oregon", "us", "United States"),
  },
};

/** The built-in configuration from its JSON text; the fixture, with a warning, when that text is unusable. */
export function loadBuiltInRegionConfig(text: string = __BREVANT_REGION_CONFIG__): RegionConfig {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    logger.warn("regionConfig: built-in region table is not valid JSON; using the development fixture", {
      error: errorText(error),
    });
    return FIXTURE_REGION_CONFIG;
  }
  const config = parseRegionConfig(value, "prod");
  if (config) return config;
  logger.warn("regionConfig: built-in region table failed validation; using the development fixture");
  return FIXTURE_REGION_CONFIG;
}
