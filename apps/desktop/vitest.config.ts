import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    include: ["tests/unit/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/support/cleanup.ts"],
    // A page's first import transforms its whole module tree: seconds on a busy machine.
    testTimeout: 30_000,
    restoreMocks: true,
    css: { modules: { classNameStrategy: "non-scoped" } },
  },
});
