import { startPage } from "../../lib/start-page";
import { UpdatePage } from "./UpdatePage";

startPage(UpdatePage, "The update page has no #root element.");
