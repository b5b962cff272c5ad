import { startPage } from "../../lib/start-page";
import { CagePage } from "./CagePage";

startPage(CagePage, "The Cage page has no #root element.");
