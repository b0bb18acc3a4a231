/** The built-in region table as one JSON text, fixed when the interface is built. */
declare const __BREVANT_REGION_CONFIG__: string;

/** True in the test build only (the interface built against the service stand-in). */
declare const __BREVANT_TEST_HOOKS__: boolean;

/** A translation bundle cut down to the texts the caption pages show (the build's "caption-texts" plugin). */
declare module "*.json?captions" {
  const texts: import("i18next").ResourceKey;
  export default texts;
}
