// Unmounts what each test rendered, so that no page's timer outlives its test file's
// document (without Vitest's globals Testing Library cannot register this itself).
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(cleanup);
