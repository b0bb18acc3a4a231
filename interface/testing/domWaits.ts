// Waits for the page (waitFor, findBy…) allow for a busy machine: they end as soon as what they wait for is
// there, so only a fault makes them run out.
import { configure } from "@testing-library/dom";

configure({ asyncUtilTimeout: 5_000 });
