import { startPage } from "../../lib/start-page";
import { CagePage } from "./cage-page";

startPage(CagePage, "The Cage page has no #root element.");
