// Unmounts what each test rendered, so that no page's timer outlives its test
// (a refresh that fires after the test file's document is gone fails the run).
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(() => cleanup());
