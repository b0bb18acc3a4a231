// The DOM waits (waitFor, findBy…) allow for a busy machine as Vitest's do (./waits).
import { configure } from "@testing-library/dom";
import { WAIT_MS } from "./waits";

configure({ asyncUtilTimeout: WAIT_MS });
