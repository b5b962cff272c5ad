import { startPage } from "../../lib/start-page";
import { IndicatorPage } from "./indicator-page";

startPage(IndicatorPage, "The Indicator page has no #root element.");
