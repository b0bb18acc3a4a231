/** The built-in region table as one JSON text, fixed when the interface is built. */
declare const __BREVANT_REGION_CONFIG__: string;
