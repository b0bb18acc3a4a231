// The interface's lint: ESLint's and typescript-eslint's recommended rules and React's rules of hooks.
import js from "@eslint/js";
import { defineConfig, globalIgnores } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
  globalIgnores(["dist/", "node_modules/"]),
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      // A leading underscore marks a name left unused on purpose (a parameter a fake must take, a field a rest
      // pattern leaves out).
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_" },
      ],
      // Two of the React Compiler's checks are off: the interface is not compiled by it. "refs" forbids the
      // latest-value ref written during render that the hooks here use to call the newest callback from a
      // long-lived effect; "set-state-in-effect" flags the state reset an effect does when its key changes,
      // which costs one render more and is no fault. The rules of hooks and the effects' dependencies stay.
      "react-hooks/refs": "off",
      "react-hooks/set-state-in-effect": "off",
    },
  },
  {
    // The audio worklet runs in the worklet's own scope.
    files: ["src/live/audio/pcm-worklet-processor.js"],
    languageOptions: { globals: { ...globals.audioWorklet } },
  },
);
