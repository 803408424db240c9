// Makes the shared fixture files once, before the web tests that read them start side by side:
// each of them would otherwise write the same files while another one reads them.
import { makeFixtures } from "./fixtures.mjs";

makeFixtures();
makeFixtures({ big: true });
