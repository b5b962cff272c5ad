import { startPage } from "../../lib/start-page";
import { BladeDetailsPage } from "./blade-details-page";

startPage(BladeDetailsPage, "The blade details page has no #root element.");
