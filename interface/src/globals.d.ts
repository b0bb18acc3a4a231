/** The built-in region table as one JSON text, fixed when the interface is built. */
declare const __BREVANT_REGION_CONFIG__: string;

/** True in the test build only (the interface built against the service stand-in). */
declare const __BREVANT_TEST_HOOKS__: boolean;
