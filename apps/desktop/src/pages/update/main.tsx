import { startPage } from "../../lib/start-page";
import { UpdatePage } from "./update-page";

startPage(UpdatePage, "The update page has no #root element.");
