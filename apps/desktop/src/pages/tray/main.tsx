import { startPage } from "../../lib/start-page";
import { TrayPage } from "./TrayPage";

startPage(TrayPage, "The Tray page has no #root element.");
