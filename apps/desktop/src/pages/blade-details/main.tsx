import { startPage } from "../../lib/start-page";
import { BladeDetailsPage } from "./BladeDetailsPage";

startPage(BladeDetailsPage, "The blade details page has no #root element.");
