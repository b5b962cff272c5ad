import { startPage } from "../../lib/start-page";
import { IndicatorPage } from "./IndicatorPage";

startPage(IndicatorPage, "The Indicator page has no #root element.");
