import { startPage } from "../../lib/start-page";
import { TrayPage } from "./tray-page";

startPage(TrayPage, "The Tray page has no #root element.");
