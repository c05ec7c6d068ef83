// Tabs and whiteboards: the tab operations, the teacher's tab, board and
// drawing messages, the add-tab menu and its choices, the courseware
// library, closing tabs, the palette choice, the board callbacks, the kit
// handlers of the window, and the saved tab and graphics records.
#include <glog/logging.h>

#include <climits>
#include <cstdio>
#include <map>

#include "BiReporter.h"
#include "classroom/ClassRoom1V1Impl.h"
#include "common/JsonRead.h"
#include "common/json_writer.h"
#include "common/string_util.h"
#include "common/zone/MessagePubliser.h"
#include "stylor/Stylor.h"
#include "tools/FileDialog.h"
#include "tools/GraphConvert.h"
#include "whiteboard/WhiteBoardH5Imple.h"
#include "whiteboard/WhiteBoardPicImple.h"
#include "windows/DebugWnd.h"
#include "windows/MsgBox.h"
#include "windows/PictureEditorWnd.h"

using namespace DuiLib;

// Keeps the classroom's tab strip and its whiteboards in step, whether a change comes from a
// teacher message, the student's own choice or a saved record. New tabs pass through
// AddTabAndBoard, which puts the item in the strip and the board in whiteboard_manager_ under one
// tab id; tabs the student makes are also announced through publisher_. SelectBoard sets
// current_whiteboard_, the target of drawing messages, tools and page labels, and DestroyBoard
// clears it. On restoring, RestoreTabList has to run before RestoreTabStatus and UnMarshalGrapics,
// since both look boards up by tab id and pass over ids without one.
Stylor::Stylor*& CurrentStylor();

namespace {

// A pen segment carries the tab id in six bits.
constexpr int kLastTabId = 63;
// WS_VISIBLE is left out so that the courseware library can be sized and centred before it is
// shown; the picture editor adds the flag itself.
constexpr DWORD kPopupStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr wchar_t kTabLimitText[] = L"标签页已经达到使用上限";

// Ids 0 to 63 pass. A larger id would not fit the six bits of a pen segment, so strokes on its tab
// could not name it.
bool ValidTabId(int tab_id) { return tab_id >= 0 && tab_id <= kLastTabId; }

// The publisher's type information lives in the main program (see
// ZoneAccess.h): these calls go without the sanitizer's type check.
#define NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))
// Without a publisher nothing is sent. Each Send wrapper makes this null test, so callers hand
// over publisher_ unchecked.
NO_VPTR_CHECK void SendCreateTab(MessagePubliser* p, const TabCreateInfo& info) {
  if (p) p->send_create_tab(info);
}
NO_VPTR_CHECK void SendDestroyTab(MessagePubliser* p, int tab_id) {
  if (p) p->send_destroy_tab(tab_id);
}
NO_VPTR_CHECK void SendEraseArea(MessagePubliser* p, int tab_id, int page, float x1, float y1, float x2, float y2) {
  if (p) p->send_erase_area(tab_id, page, x1, y1, x2, y2);
}
NO_VPTR_CHECK void SendHtmlEvent(MessagePubliser* p, const HtmlEventInfo& info) {
  if (p) p->send_html_event_v3(info);
}
NO_VPTR_CHECK void SendHtmlScroll(MessagePubliser* p, int tab_id, int page, int scroll, const std::string& content) {
  if (p) p->send_html_scroll(tab_id, page, scroll, content);
}

// A classroom message as an object: anything else reads as an empty one.
const Json::Value& AsMessage(const Json::Value& msg) {
  // Static because the function returns a reference, which a local object would leave dangling.
  // Reading a missing key of this const object gives null, so callers may index the result
  // directly without inserting anything.
  static const Json::Value empty(Json::objectValue);
  return msg.isObject() ? msg : empty;
}

// The result starts at 0 and stays there unless json_read::Int stores something. A 0 can therefore
// mean that nothing was read, and as a tab id it still passes ValidTabId.
int ReadInt(const Json::Value& msg, const char* key) {
  int value = 0;
  json_read::Int(AsMessage(msg), key, &value);
  return value;
}

std::string ReadText(const Json::Value& msg, const char* key) {
  std::string value;
  json_read::Text(AsMessage(msg), key, &value);
  return value;
}

// The colour names of the tool images, and the folder each lives in.
struct ColourImage {
  const char* folder;
  const char* name;
};
// The folder and name become part of an image path in OnColorSelected, so the odd spellings must
// match the image files. Index 0 and any index above 6 fall to blue.
ColourImage ColourImageOf(int index) {
  switch (index) {
    case 1: return {"images/tools_bar/", "red"};
    case 2: return {"images/tools_bar/", "black"};
    case 3: return {"images/tools_bar/", "green"};
    case 4: return {"images/tools_bar/", "org"};
    case 5: return {"images_st/tools_bar/", "blueblack"};
    case 6: return {"images_st/tools_bar/", "purple"};
    default: return {"images_st/tools_bar/", "blue"};
  }
}

// DuiLib's GetInterface returns an untyped pointer, null when the control is not of the asked
// class. A missing control and one of another kind thus both end as null, and callers need a
// single test.
COptionUI* AsOption(CControlUI* control) {
  return control ? static_cast<COptionUI*>(control->GetInterface(L"Option")) : nullptr;
}

// The stem is a path without its ending. For colour 4 in mouse mode it is
// images/tools_bar/icon_mousewriting_org, which gives icon_mousewriting_org.png for the selected
// state and icon_mousewriting_org_hover.png for selected under the cursor.
void SetSelectedImages(CControlUI* control, const std::string& stem) {
  COptionUI* option = AsOption(control);
  if (!option) return;
  option->SetSelectedImage(::Utf8ToWide(stem + ".png").c_str());
  option->SetAttribute(L"selectedhotimage", ::Utf8ToWide(stem + "_hover.png").c_str());
}

// The formats in use pad to two digits, so number 3 ends in 03 and number 12 in 12. The number
// must be an int, as the format is not checked against it here.
std::string NumberedName(const char* format, int number) {
  char name[64];
  std::snprintf(name, sizeof name, format, number);
  return name;
}

// Every shape's "color" turned by `convert`; other keys pass unchanged.
Json::Value MapShapeColours(const Json::Value& shapes, const std::function<Json::Value(const Json::Value&)>& convert) {
  // Anything but a list, null included, goes back as it came. A list is rebuilt shape by shape, so
  // the caller's value stays unchanged.
  if (!shapes.isArray()) return shapes;
  Json::Value out(Json::arrayValue);
  for (const Json::Value& shape : shapes) {
    Json::Value copy = shape;
    // The isMember test is needed because indexing a non-const Json value inserts the missing key,
    // which would give colourless shapes a null colour and then convert it.
    if (copy.isObject() && copy.isMember("color")) copy["color"] = convert(copy["color"]);
    out.append(copy);
  }
  return out;
}

// A board coordinate toward zero; the segment keeps its low 16 bits.
int Truncated(float value) {
  // The test is written as a negation so that NaN, for which both comparisons are false, also
  // gives 0. Converting NaN or an out-of-range float to int is undefined. INT_MAX rounds up to
  // 2147483648 as a float, so the strict comparison is what keeps that value out. Within range
  // 12.9 becomes 12 and -3.7 becomes -3.
  if (!(value > static_cast<float>(INT_MIN) && value < static_cast<float>(INT_MAX))) return 0;
  return static_cast<int>(value);
}

// A fractional code such as 3.7 is cut to 3. Null, text or a list gives 0, which the caller then
// converts like any other code.
int ColourCode(const Json::Value& colour) {
  if (colour.isIntegral()) return colour.asInt();
  if (colour.isDouble()) return static_cast<int>(colour.asDouble());
  return 0;
}

}  // namespace

// ---- Tab operations ----

WhiteBoard* ClassRoom1V1Impl::AddTabAndBoard(int tab_id, const TabInfo& tab, int index) {
  // A second board under one id would leak the first and double its item.
  if (whiteboard_manager_.GetWhiteboard(tab_id)) DestroyBoard(tab_id);
  // The strip item comes first, and it stays when no board can be made for the tab type. Code that
  // walks the strip must therefore expect items without a board.
  if (BrowserTabsBarWnd* bar = tabs_bar_.get()) bar->AddTab(tab_id, tab, index);
  WhiteBoard* board = WhiteBoard::Create(tab, tab_id, m_hWnd);
  if (!board) {
    LOG(ERROR) << "no board for tab " << tab_id;
    return nullptr;
  }
  // Callers hand over the courseware only after this method returns, so by then the board is
  // registered, has its course id and reports to this object.
  whiteboard_manager_.AddWhiteboard(tab_id, board);
  board->SetCourseId(room_info_.course_id);
  board->delegate = this;
  return board;
}

void ClassRoom1V1Impl::SelectBoard(int tab_id) {
  if (current_whiteboard_) current_whiteboard_->Hide();
  if (CoursewareFailedTipWnd* tip = failed_tip_.get()) ::ShowWindow(tip->GetHWND(), SW_HIDE);
  WhiteBoard* board = whiteboard_manager_.GetWhiteboard(tab_id);
  if (!board) {
    LOG(WARNING) << "get whiteboard fail id: " << tab_id;
    return;
  }
  // Boards are placed when they are selected, so one that was hidden while board_rect_ changed
  // takes the present area here.
  board->Move(board_rect_.left, board_rect_.top, board_rect_.right - board_rect_.left,
              board_rect_.bottom - board_rect_.top);
  current_whiteboard_ = board;
  // The debug window gets the address of current_tab_id_, not its value, so the assignment two
  // lines further down is visible to it as well.
  if (DebugWnd* debug = debug_wnd_.get()) debug->SetCurrentTab(&current_tab_id_);
  // Only a board reporting tool 0 takes over the classroom's tool; a board that already has
  // another tool keeps it.
  if (board->GetTool() == 0) board->SetTool(current_tool_);
  current_tab_id_ = tab_id;
  // The pen handler must learn the tab together with current_tab_id_, or strokes would go on under
  // the id of the tab shown before.
  pen_handler_.SetTabId(tab_id);
  board->Show();
  board->Reserved();
  Relayout();
}

void ClassRoom1V1Impl::DestroyBoard(int tab_id) {
  // The current pointer is dropped before the board is closed, so that later messages find no
  // current board instead of a closed one.
  if (current_whiteboard_ && current_whiteboard_->tab_id == tab_id) {
    current_whiteboard_->Hide();
    current_whiteboard_ = nullptr;
  }
  if (WhiteBoard* board = whiteboard_manager_.GetWhiteboard(tab_id)) {
    // The manager forgets the board before Close runs, so a lookup of this id made while it closes
    // no longer finds it.
    whiteboard_manager_.RemoveWhiteboard(tab_id);
    board->Close();
  }
  // The strip's own lookup answers -1 while it holds one item: the last
  // tab's item would stay behind without its board.
  const int index = StripIndexOf(tab_id);
  if (BrowserTabsBarWnd* bar = tabs_bar_.get(); bar && index >= 0) bar->tab_bar()->RemoveAt(index);
  // Keeps the current pointer only while the manager still maps its tab id to that very board.
  if (current_whiteboard_ && whiteboard_manager_.GetWhiteboard(current_whiteboard_->tab_id) != current_whiteboard_)
    current_whiteboard_ = nullptr;
}

void ClassRoom1V1Impl::UpdatePageLabels() {
  // Without a current board the labels and the page index keep their last values. Only the total
  // is written here; the current page number, the name and the icon are set in OnPageChanged.
  if (!current_whiteboard_) return;
  current_page_index_ = static_cast<uint8_t>(current_whiteboard_->GetCurrentPage());
  if (lbAll_) lbAll_->SetText(std::to_wstring(current_whiteboard_->GetPageCount()).c_str());
}

// Returns the position among all strip items, counting those that are no tab items, so that it
// fits RemoveAt and GetItemAt. The answer is -1 when the bar, the strip or the tab is absent.
int ClassRoom1V1Impl::StripIndexOf(int tab_id) const {
  BrowserTabsBarWnd* bar = tabs_bar_.get();
  if (!bar || !bar->tab_bar()) return -1;
  BrowserTabBar* strip = bar->tab_bar();
  for (int i = 0; i < strip->GetCount(); ++i) {
    auto* item = dynamic_cast<BrowserTabItem*>(strip->GetItemAt(i));
    if (item && item->tab_id() == tab_id) return i;
  }
  return -1;
}

int ClassRoom1V1Impl::NextTabId() {
  // Ids the teacher's tabs hold are passed over, so a new tab never takes
  // the place of one.
  while (used_tab_count_ < kLastTabId) {
    // The count is raised before the lookup, so the first id given out from a count of 0 is 1.
    // With a count of 3 and a teacher's board on 4, the loop passes 4 and returns 5, leaving the
    // count at 5. An id is not handed out again after its tab closes, since the search goes only
    // upward.
    const int id = ++used_tab_count_;
    if (!whiteboard_manager_.GetWhiteboard(id)) return id;
  }
  return -1;
}

// Makes the same search as NextTabId without using up an id, so callers can ask first and then
// rely on a valid id. With a count of 61 and boards on 62 and 63 no id is free and the message
// appears; at a count of 63 the loop does not run at all. Ids at or below the count are not looked
// at.
bool ClassRoom1V1Impl::TabLimitReached() {
  bool free_id = false;
  for (int id = used_tab_count_ + 1; id <= kLastTabId && !free_id; ++id)
    free_id = !whiteboard_manager_.GetWhiteboard(id);
  if (free_id) return false;
  ShowBox(200, 280, kTabLimitText, L"知道了", L"");
  return true;
}

// Called only for tabs the student makes. Tabs from teacher messages and saved records go through
// AddTabFromJson, which sends nothing, so they are not echoed back. The tab's source is not part
// of what is sent.
void ClassRoom1V1Impl::AnnounceTab(int tab_id, const TabInfo& tab, const Json::Value& course_wares) {
  TabCreateInfo info;
  info.tab_id = tab_id;
  info.tab_type = tab.type;
  info.tab_name = tab.name;
  info.course_wares = course_wares;
  SendCreateTab(publisher_, info);
}

// ---- The teacher's tab messages ----

void ClassRoom1V1Impl::AddTabFromJson(const Json::Value& record, int source) {
  // Live create messages and entries of the saved tab list share these keys, so BuildTabListJson
  // has to go on writing the names read here. Only the source is handed in separately: 0 for a
  // live message, the stored value for a saved entry.
  const int tab_id = ReadInt(record, "tab_id");
  if (!ValidTabId(tab_id)) {
    LOG(ERROR) << "tab id out of range, no tab made: " << tab_id;
    return;
  }
  TabInfo tab;
  tab.type = ReadInt(record, "type");
  tab.name = ReadText(record, "name");
  tab.source = source;
  if (WhiteBoard* board = AddTabAndBoard(tab_id, tab, -1)) board->SetCoursewareInfo(AsMessage(record)["course_wares"]);
}

void ClassRoom1V1Impl::DoMsgCreateTab(const Json::Value& msg) {
  LOG(INFO) << "DoMsgCreateTab id: " << ReadInt(msg, "tab_id");
  AddTabFromJson(msg, 0);
}

void ClassRoom1V1Impl::DoMsgSelectTab(const Json::Value& msg) {
  const int tab_id = ReadInt(msg, "tab_id");
  LOG(INFO) << "DoMsgSelectTab id: " << tab_id;
  // SelectBoard has to run first, because UpdatePageLabels reads the board it has just made
  // current.
  SelectBoard(tab_id);
  UpdatePageLabels();
}

void ClassRoom1V1Impl::DoMsgDestroyTab(const Json::Value& msg) {
  const int tab_id = ReadInt(msg, "tab_id");
  LOG(INFO) << "DoMsgDestroyTab id: " << tab_id;
  // No other tab is chosen in its place. If the shown board was destroyed, there is no current
  // board until another select arrives, and UpdatePageLabels leaves the labels alone.
  DestroyBoard(tab_id);
  UpdatePageLabels();
}

void ClassRoom1V1Impl::DoMsgAddImageToTab(const Json::Value& msg) {
  // Only a picture board takes added images; with another kind of board current, or none, the
  // message has no effect.
  if (!current_whiteboard_ || !dynamic_cast<WhiteBoardPicImple*>(current_whiteboard_)) return;
  Json::Value course_wares = AsMessage(msg)["course_wares"];
  current_whiteboard_->SetCoursewareInfo(course_wares);
}

void ClassRoom1V1Impl::DoMsgPageStep(const Json::Value& msg) {
  ReadInt(msg, "tab_id");
  const int page = ReadInt(msg, "page");
  const int step = ReadInt(msg, "step");
  if (current_whiteboard_) current_whiteboard_->GotoPage(page, step);
}

// ---- The teacher's drawing, scroll, status and permission messages ----

void ClassRoom1V1Impl::ApplyGraph(int kind, const Json::Value& converted) {
  // The kinds used by the callers are 0 for added shapes, 1 for changed ones and 2 for removed
  // ones. The first two carry converted shapes, the last a list of shape ids. With no board
  // current the change is dropped and not kept for later.
  if (!current_whiteboard_) return;
  current_whiteboard_->ApplyGraphicsChange(kind, WriteJsonCompact(converted, false));
}

void ClassRoom1V1Impl::DoMsgGraphAdd(const Json::Value& msg) { ApplyGraph(0, ConvertGraphColor(AsMessage(msg))); }

void ClassRoom1V1Impl::DoMsgGraphModify(const Json::Value& msg) { ApplyGraph(1, ConvertGraphColor(AsMessage(msg))); }

void ClassRoom1V1Impl::DoMsgGraphRemove(const Json::Value& msg) {
  LOG(INFO) << AsMessage(msg).toStyledString();
  Json::Value uuids = CollectGraphUuids(AsMessage(msg));
  // The board is to receive a list in every case, so a null result becomes an empty one.
  if (uuids.isNull()) uuids = Json::Value(Json::arrayValue);
  ApplyGraph(2, uuids);
}

void ClassRoom1V1Impl::DoMsgHtmlScroll(const Json::Value& msg) {
  const int scroll = ReadInt(msg, "scroll");
  // The cast gives null for other kinds of board and also when there is no current board, so this
  // one test covers both.
  if (auto* page = dynamic_cast<WhiteBoardH5Imple*>(current_whiteboard_)) page->ApplyTeacherScroll(scroll);
}

void ClassRoom1V1Impl::DoMsgCoursewareStatus(const Json::Value& msg) {
  const int tab_id = ReadInt(msg, "tab_id");
  const int status = ReadInt(msg, "status");
  // Only the tab on show may change the toast; a status for a tab in the background is ignored.
  if (!current_whiteboard_ || current_whiteboard_->tab_id != tab_id) return;
  if (CoursewareLoadToastWnd* toast = load_toast_.get()) toast->SetLoadState(status);
}

void ClassRoom1V1Impl::DoMsgPermission(const Json::Value& msg) {
  const int permission = ReadInt(msg, "permission");
  // Starts as false, so unless json_read::Bool stores a value the message withdraws the
  // permission.
  bool enable = false;
  json_read::Bool(AsMessage(msg), "enable", &enable);
  LOG(INFO) << "DoMsgPermission " << permission << " " << enable;
  if (permission == 0) {
    if (Stylor::Stylor* pen = CurrentStylor()) pen->SetEnabled(enable);
    // Remembered even when no pen object exists, because OnColorSelected reads it later to decide
    // whether choosing the pen may enable it. Permission 1 acts on drawing with the mouse, and
    // other numbers change nothing.
    pen_permission_ = enable;
  } else if (permission == 1) {
    pen_handler_.SetMouseEnabled(enable);
  }
}

// ---- WhiteBoard::Delegate ----

void ClassRoom1V1Impl::OnPageChanged(int tab_id, int page, int page_count, int) {
  // A board in the background may turn its pages too, for instance when RestoreTabStatus sends
  // each board to its saved page. Its report must not change the labels or the page that strokes
  // are sent under.
  if (!current_whiteboard_ || current_whiteboard_->tab_id != tab_id) return;
  // Pages count from 0 and the label from 1, so page 0 shows as 1.
  if (label_current_page_) label_current_page_->SetText(std::to_wstring(page + 1).c_str());
  const TabInfo tab = current_whiteboard_->GetTabInfo();
  if (courseware_name_) courseware_name_->SetText(::Utf8ToWide(tab.name).c_str());
  if (courseware_icon_) {
    const wchar_t* icon = nullptr;
    if (tab.type == 1) icon = L"images/browser_tabs_bar/icon_broad.png";
    if (tab.type == 2) icon = L"images/browser_tabs_bar/icon_image.png";
    if (tab.type == 3) icon = L"images/browser_tabs_bar/icon_ppt.png";
    // A type other than 1, 2 or 3 leaves the icon of the tab shown before.
    if (icon) courseware_icon_->SetBkImage(icon);
  }
  if (lbAll_) lbAll_->SetText(std::to_wstring(page_count).c_str());
  current_page_index_ = static_cast<uint8_t>(page);
  pen_handler_.SetPage(page);
}

void ClassRoom1V1Impl::OnRefreshDone() { ShowToast("刷新完成"); }

void ClassRoom1V1Impl::OnEraseArea(float x1, float y1, float x2, float y2) {
  SendEraseArea(publisher_, current_tab_id_, current_page_index_, x1, y1, x2, y2);
}

void ClassRoom1V1Impl::OnDrawEraser(float x1, float y1, float x2, float y2) {
  // The eraser stroke travels as a pen segment with the student as sender. The mask keeps the
  // colour to five bits, 0 to 31, and Truncated turns the coordinates into whole numbers, so 10.9
  // is sent as 10.
  PenSegment segment =
      PenSegment::Make(current_page_index_, current_tab_id_, PenSegment::kEraser, PenSegment::kStudent,
                       pen_colour_index_ & 0x1F, Truncated(x1), Truncated(y1), Truncated(x2), Truncated(y2));
  char text[160];
  std::snprintf(text, sizeof text, " draw_eraser x1: %f, y1: %f, x2: %f, y2: %f", x1, y1, x2, y2);
  LOG(INFO) << text;
  LOG(INFO) << "[Eraser] [OnDrawEraser] "
            << "role: " << segment.sender() << " tab_id : " << segment.tab_id() << " sn: " << int(segment.page)
            << " " << segment.x0 << " " << segment.y0 << " " << segment.x1 << " " << segment.y1;
  if (zone_frame_) zone_frame_->SendData(&segment);
}

void ClassRoom1V1Impl::OnToolReset() {
  if (COptionUI* eraser = AsOption(btnEraser_)) eraser->Selected(false, false);
  // Returns the board to the tool last stored in current_tool_, which OnColorSelected sets to 2
  // when the mouse is chosen.
  if (current_whiteboard_) current_whiteboard_->SetTool(current_tool_);
}

void ClassRoom1V1Impl::OnHtmlEvent(std::string event) {
  if (!current_whiteboard_) return;
  HtmlEventInfo info;
  info.tab_id = current_whiteboard_->tab_id;
  info.event = event;
  SendHtmlEvent(publisher_, info);
}

void ClassRoom1V1Impl::OnGraphicsChanged(int, int, const char*) {}

void ClassRoom1V1Impl::OnScrollChanged(int canvas_scroll, std::string content) {
  scroll_content_ = content;
  scroll_value_ = canvas_scroll;
  SendHtmlScroll(publisher_, current_tab_id_, current_page_index_, canvas_scroll, content);
}

void ClassRoom1V1Impl::WhiteBoardStatusChanged(int tab_id, int status) {
  Json::Value p;
  p["id"] = tab_id;
  p["status"] = status;
  PostSelf("WhiteBoardStatusChanged", p);
}

// ---- The tab bar, the add-tab menu and the courseware library ----

void ClassRoom1V1Impl::OnCreateTab() {
  WhiteboardSelectWnd* menu = whiteboard_select_.get();
  if (!menu) return;
  POINT at{};
  GetCursorPos(&at);
  // The menu is 32 pixels shorter without a courseware address, as choice 3 would then only bring
  // up a toast.
  const int height = room_info_.courseware_url.empty() ? 80 : 112;
  SetWindowPos(menu->GetHWND(), nullptr, at.x, at.y, 132, height, SWP_NOZORDER);
  ::ShowWindow(menu->GetHWND(), SW_SHOW);
}

void ClassRoom1V1Impl::OnTabSelected(int tab_id) {
  // The board shown follows the teacher, not the bar.
  VLOG(1) << "tab chosen in the bar: " << tab_id;
}

void ClassRoom1V1Impl::OnBoardTypeSelected(uint8_t choice) {
  // Asked before any choice is acted on, so at the limit neither the file dialog nor the library
  // opens.
  if (TabLimitReached()) return;
  BiReporter::GetInstance()->Report("v2_class_courseware_tab_click");
  if (choice == 1) {
    TabInfo tab;
    tab.type = 1;
    // Board names have their own counter, apart from tab ids and picture names. It is saved with
    // the tab status so that numbering goes on after a restore.
    tab.name = NumberedName("白板%02d", block_tab_used_++);
    tab.source = 2;
    const int tab_id = NextTabId();
    if (WhiteBoard* board = AddTabAndBoard(tab_id, tab, -1)) {
      // A blank board still gets a list with one entry, whose address is empty. The same list goes
      // out in the announcement, so both sides start from equal courseware.
      Json::Value course_wares(Json::arrayValue);
      Json::Value blank;
      blank["url"] = "";
      course_wares.append(blank);
      board->SetCoursewareInfo(course_wares);
      AnnounceTab(tab_id, tab, course_wares);
    }
    BiReporter::GetInstance()->Report("v2_class_courseware_addwhiteboard_click");
  } else if (choice == 2) {
    const Json::Value pictures = PickPictures();
    // Null means that the student cancelled or the upload did not finish, and then no tab is made
    // and no number used up.
    if (!pictures.isNull()) {
      AddPictureTab(TabInfo{}, pictures);
      BiReporter::GetInstance()->Report("v2_class_courseware_addpicture_click");
    }
  } else if (choice == 3) {
    // This only opens the window. The tabs come later through OnInsertCourseware, which checks the
    // limit again and saves on its own.
    OpenCoursewareLibrary();
  }
  SaveTabList();
  SaveTabStatus();
}

bool ClassRoom1V1Impl::AddPictureTab(TabInfo tab, const Json::Value& pictures) {
  // Type, name and source are overwritten whatever the caller passed in.
  tab.type = 2;
  tab.name = NumberedName("图片%02d", image_tab_used_++);
  tab.source = 2;
  const int tab_id = NextTabId();
  if (WhiteBoard* board = AddTabAndBoard(tab_id, tab, -1)) {
    board->SetCoursewareInfo(pictures);
    AnnounceTab(tab_id, tab, pictures);
  }
  // The tab has been made and announced by now, so the answer decides only whether to jump to it.
  // The method returns true only when the student agrees.
  if (!ShowBox(200, 280, L"图片已插入新的标签页中！是否跳转到该标签页？", L"好", L"暂不")) return false;
  if (BrowserTabsBarWnd* bar = tabs_bar_.get()) bar->SelectTab(tab_id);
  return true;
}

void ClassRoom1V1Impl::OpenCoursewareLibrary() {
  if (room_info_.courseware_url.empty()) {
    ShowToast("课件库地址为空");
    return;
  }
  CoursewareBaseWnd* library = courseware_library_.get();
  if (!library) {
    library = new CoursewareBaseWnd(room_info_.courseware_url, 0);
    library->SetDelegate(this);
    if (!library->Create(m_hWnd, L"", kPopupStyle, 0, 0, 0, 800, 624)) {
      LOG(ERROR) << "the courseware library could not be made";
      return;
    }
    // Stored only after Create has succeeded. A failed attempt leaves courseware_library_ empty,
    // and the next call tries again with a new window.
    courseware_library_.Set(library);
    // The layout's own size applies at creation.
    SetWindowPos(library->GetHWND(), nullptr, 0, 0, 800, 624, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Centring has to follow the resize, since it works from the window's present size.
    library->CenterWindow();
  }
  library->ShowWindow(true, true);
}

void ClassRoom1V1Impl::OnInsertCourseware(const std::string& json) {
  Json::Value items;
  if (!json_read::Parse(json, &items)) {
    LOG(ERROR) << "parse courseware error: " << json;
    return;
  }
  if (!items.isArray()) {
    LOG(ERROR) << "courseware is no list: " << json;
    // Valid JSON that is no list counts as an empty one: no tab is made, but the tab records are
    // still saved below. Text that does not parse returns before that.
    items = Json::Value(Json::arrayValue);
  }
  for (const Json::Value& item : items) {
    std::string title, url;
    if (item.isObject()) {
      json_read::Text(item, "title", &title);
      json_read::Text(item, "url", &url);
    }
    // One item without an address ends the whole insertion. Of three items with the second blank,
    // the first keeps its tab, the toast appears and the third is not tried.
    if (url.empty()) {
      ShowToast("课件地址出错,请尝试换一个课件～");
      break;
    }
    // Checked for each item, because every tab made uses up an id and the limit may be reached
    // halfway through the list.
    if (TabLimitReached()) break;
    TabInfo tab;
    tab.type = 3;
    tab.name = title;
    tab.source = 2;
    const int tab_id = NextTabId();
    // Courseware is a single object with an address here, whereas blank and picture tabs carry a
    // list of such objects.
    Json::Value course_wares;
    course_wares["url"] = url;
    if (WhiteBoard* board = AddTabAndBoard(tab_id, tab, -1)) board->SetCoursewareInfo(course_wares);
    AnnounceTab(tab_id, tab, course_wares);
  }
  SaveTabList();
  SaveTabStatus();
}

void ClassRoom1V1Impl::OnTabClosed(int tab_id) {
  BiReporter::GetInstance()->Report("v2_close_page_click");
  if (!ShowBox(200, 280, L"要删除当前标签吗？ 该标签上的内容也会被删除!", L"删除", L"取消")) {
    BiReporter::GetInstance()->Report("v2_close_page_cancel_click");
    return;
  }
  BiReporter::GetInstance()->Report("v2_close_page_ok_click");
  // Has to come before DestroyBoard, as the record is read from the strip item and the board that
  // DestroyBoard removes. The tab list is saved last, so that it no longer holds the closed tab.
  SaveClosedTabRecord(tab_id);
  SendDestroyTab(publisher_, tab_id);
  DestroyBoard(tab_id);
  SaveTabList();
}

// ---- The student's pictures ----

Json::Value ClassRoom1V1Impl::PickPictures() {
  FileDialog dialog;
  dialog.mode = FileDialog::kOpen;
  dialog.dialog.hwndOwner = m_hWnd;
  // An Explorer-style dialog with a hook can be resized only if OFN_ENABLESIZING is given too.
  dialog.dialog.Flags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
  if (!dialog.Show() || dialog.GetFiles().empty()) {
    LOG(INFO) << "cancel upload file";
    return Json::Value();
  }
  return EditPictures(dialog.GetFiles());
}

Json::Value ClassRoom1V1Impl::EditPictures(const std::vector<std::string>& paths) {
  std::vector<PictureRecord> records;
  for (size_t i = 0; i < paths.size(); ++i) {
    PictureRecord record;
    // The id is the picture's place in the chosen list, counted from 0.
    record.id = static_cast<int>(i);
    record.source_path = paths[i];
    records.push_back(record);
  }
  // The editor works on this local vector through a pointer and leaves the uploaded addresses in
  // it. The vector must therefore outlive the editor's use of it, which is why the call below is
  // modal.
  auto* editor = new PictureEditorWnd(&records);
  editor->api = http_handler_.get();
  if (!editor->Create(m_hWnd, L"", kPopupStyle | WS_VISIBLE, 0)) {
    delete editor;
    return Json::Value();
  }
  editor->CenterWindow();
  // Any other result, such as closing the editor, gives null, which OnBoardTypeSelected takes as
  // no pictures.
  if (editor->ShowModal() != PictureEditorWnd::kResultUploaded) return Json::Value();
  Json::Value urls(Json::arrayValue);
  for (const PictureRecord& record : records) {
    Json::Value entry;
    entry["url"] = record.url;
    urls.append(entry);
  }
  return urls;
}

// ---- The palette ----

void ClassRoom1V1Impl::OnColorSelected(int context, uint8_t colour) {
  LOG(INFO) << "pen choice: mode " << context << ", colour " << int(colour);
  // The colour is stored and passed to the pen handler before the mode is looked at, so it holds
  // even when the pen branch returns early for want of a connected pen.
  pen_colour_index_ = colour;
  pen_handler_.SetColor(colour);
  const ColourImage image = ColourImageOf(colour);
  Stylor::Stylor* pen = CurrentStylor();
  if (context == 1) {
    BiReporter::GetInstance()->Report("v2_class_mouse_click");
    if (COptionUI* mouse = AsOption(optMouseSelect_)) mouse->Selected(true, false);
    if (current_whiteboard_) current_whiteboard_->SetTool(2);
    if (COptionUI* eraser = AsOption(btnEraser_)) eraser->Selected(false, false);
    // Kept for boards that are not on show: SelectBoard gives this tool to a board still at tool
    // 0, and OnToolReset goes back to it.
    current_tool_ = 2;
    // Choosing the mouse switches the pen off, and choosing the pen switches it on again only if
    // the teacher's permission allows it.
    if (pen) pen->SetEnabled(false);
    if (COptionUI* mouse = AsOption(optMouseSelect_)) {
      mouse->SetNormalImage(L"images/tools_bar/icon_mousewriting_unselect.png");
      mouse->SetHotImage(L"images/tools_bar/icon_mousewriting_unselect_hover.png");
    }
    SetSelectedImages(optMouseSelect_, std::string(image.folder) + "icon_mousewriting_" + image.name);
  } else if (context == 0) {
    // With no pen connected the choice ends here, so the pen button is neither selected nor given
    // the new colour.
    if (!pen || pen->GetConnectedCount() == 0) return;
    BiReporter::GetInstance()->Report("v2_class_smartpen_click");
    if (pen_permission_) pen->SetEnabled(true);
    if (COptionUI* option = AsOption(optPenSelect_)) option->Selected(true, false);
    SetSelectedImages(optPenSelect_, std::string(image.folder) + "icon_line_" + image.name);
  }
}

// ---- The kit's handlers ----

LRESULT ClassRoom1V1Impl::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  auto* info = reinterpret_cast<LPMINMAXINFO>(lParam);
  MONITORINFO monitor{};
  // GetMonitorInfoW needs the size filled in beforehand, otherwise the call fails and the
  // rectangles stay zero.
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  // The maximised position is relative to the monitor, not to the desktop. On a monitor starting
  // at 1920 with a 60 pixel taskbar on its left, the work area starts at 1980 and the result is
  // 60. Together with the track size this keeps the maximised window off the taskbar.
  info->ptMaxPosition = POINT{work.left - monitor.rcMonitor.left, work.top - monitor.rcMonitor.top};
  info->ptMaxTrackSize = POINT{work.right - work.left, work.bottom - work.top};
  info->ptMinTrackSize = POINT{620, 420};
  bHandled = TRUE;
  return 0;
}

LRESULT ClassRoom1V1Impl::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Windows uses the low four bits of the command itself, so they are masked off before comparing:
  // 0xF063 still counts as SC_CLOSE, 0xF060.
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    // Closing by system command goes through the close button, so it takes the same path as a
    // click on it.
    if (btnClose_) btnClose_->Activate();
    bHandled = TRUE;
    return 0;
  }
  // The state is read before and after the base handler, and the buttons change only if it
  // differs. Going from normal to maximised, zoomed is false, which hides btnMax_ and shows
  // btnRestore_; going back does the reverse.
  const bool zoomed = IsZoomed(m_hWnd) != FALSE;
  const LRESULT result = WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
  if (zoomed != (IsZoomed(m_hWnd) != FALSE)) {
    if (btnMax_) btnMax_->SetVisible(zoomed);
    if (btnRestore_) btnRestore_->SetVisible(!zoomed);
  }
  if ((wParam & 0xFFF0) == SC_RESTORE) bHandled = FALSE;
  return result;
}

LRESULT ClassRoom1V1Impl::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // Every key press is reported as handled, whichever key it is.
  bHandled = TRUE;
  return 1;
}

// ---- Saved records ----

Json::Value ClassRoom1V1Impl::BuildTabListJson() {
  Json::Value record;
  BrowserTabsBarWnd* bar = tabs_bar_.get();
  BrowserTabBar* strip = bar ? bar->tab_bar() : nullptr;
  // An empty strip gives null and not an object, and RestoreTabList passes over a saved null by
  // its isObject test.
  if (!strip || strip->GetCount() == 0) return record;
  for (int i = 0; i < strip->GetCount(); ++i) {
    auto* item = dynamic_cast<BrowserTabItem*>(strip->GetItemAt(i));
    if (!item) continue;
    WhiteBoard* board = whiteboard_manager_.GetWhiteboard(item->tab_id());
    // An item without a board is still saved, with default type and source and null courseware, so
    // the list matches the strip.
    const TabInfo tab = board ? board->GetTabInfo() : TabInfo{};
    Json::Value entry;
    entry["tab_index"] = i;
    entry["tab_id"] = item->tab_id();
    entry["type"] = tab.type;
    entry["name"] = item->GetTabName();
    entry["source"] = tab.source;
    // Status 1 marks a tab that is open; SaveClosedTabRecord writes 2 for one that was closed.
    entry["status"] = 1;
    entry["course_wares"] = board ? board->GetCoursewareInfo() : Json::Value();
    record["tab_list"].append(entry);
  }
  return record;
}

Json::Value ClassRoom1V1Impl::BuildTabStatusJson() {
  // Made an object from the start, so the counters below are saved even when there is no tab.
  Json::Value record(Json::objectValue);
  BrowserTabsBarWnd* bar = tabs_bar_.get();
  BrowserTabBar* strip = bar ? bar->tab_bar() : nullptr;
  for (int i = 0; strip && i < strip->GetCount(); ++i) {
    auto* item = dynamic_cast<BrowserTabItem*>(strip->GetItemAt(i));
    if (!item) continue;
    WhiteBoard* board = whiteboard_manager_.GetWhiteboard(item->tab_id());
    Json::Value entry;
    entry["tab_id"] = item->tab_id();
    entry["current_page"] = board ? board->GetCurrentPage() : 0;
    record["tablist_status"].append(entry);
  }
  record["active_tab_id"] = current_whiteboard_ ? current_whiteboard_->tab_id : 0;
  // The three counters are saved so that ids and tab names go on from here after a restore instead
  // of starting over.
  record["used_tab_count"] = used_tab_count_;
  record["image_tab_used"] = image_tab_used_;
  record["block_tab_used"] = block_tab_used_;
  return record;
}

void ClassRoom1V1Impl::SaveTabList() { data_.SaveTabList(WriteJsonCompact(BuildTabListJson(), false)); }

void ClassRoom1V1Impl::SaveTabStatus() { data_.SaveTabStatus(WriteJsonCompact(BuildTabStatusJson(), false)); }

void ClassRoom1V1Impl::SaveAllGraphics() {
  data_.SaveAllGraphics(WriteJsonCompact(BuildAllGraphicsJson(), false));
}

void ClassRoom1V1Impl::RestoreTabList(const std::string& text) {
  Json::Value record;
  if (!json_read::Parse(text, &record)) {
    LOG(ERROR) << "parse tablistInfo error," << text;
    return;
  }
  if (!record.isObject() || !record["tab_list"].isArray()) return;
  // Each entry takes the same path as a live create message, including the id check, and nothing
  // is announced. The stored tab_index and status are not read back.
  for (const Json::Value& entry : record["tab_list"])
    if (entry.isObject()) AddTabFromJson(entry, ReadInt(entry, "source"));
}

void ClassRoom1V1Impl::RestoreTabStatus(const std::string& text) {
  Json::Value record;
  if (!json_read::Parse(text, &record)) {
    LOG(ERROR) << "parse inittabstatus error," << text;
    return;
  }
  // Without both keys the record is ignored as a whole, and pages, counters and selection stay as
  // they are.
  if (!record.isObject() || !record.isMember("active_tab_id") || !record.isMember("used_tab_count")) return;
  for (const Json::Value& entry : record["tablist_status"]) {
    if (!entry.isObject()) continue;
    if (WhiteBoard* board = whiteboard_manager_.GetWhiteboard(ReadInt(entry, "tab_id")))
      board->GotoPage(ReadInt(entry, "current_page"), 0);
  }
  // With a saved count of 5 the next tab the student makes tries id 6 first. The two name counters
  // are optional and keep their present values when absent.
  used_tab_count_ = ReadInt(record, "used_tab_count");
  if (record.isMember("image_tab_used")) image_tab_used_ = ReadInt(record, "image_tab_used");
  if (record.isMember("block_tab_used")) block_tab_used_ = ReadInt(record, "block_tab_used");
  const int active = ReadInt(record, "active_tab_id");
  BrowserTabsBarWnd* bar = tabs_bar_.get();
  if (active < 0 || !bar || !bar->tab_bar()) return;
  BrowserTabBar* strip = bar->tab_bar();
  const int index = strip->FindTabIndex(active);
  // With a single tab the strip's lookup answers -1, so the fall back to position 0 still finds
  // it. An id that is no longer in the strip also ends at the first tab.
  strip->SelectItem(index >= 0 ? index : 0, false, false);
  // The restored tab is the one shown, as the teacher's 1003 would show it.
  if (auto* item = dynamic_cast<BrowserTabItem*>(strip->GetItemAt(strip->GetCurSel()))) {
    SelectBoard(item->tab_id());
    UpdatePageLabels();
  }
}

Json::Value ClassRoom1V1Impl::BuildAllGraphicsJson() {
  Json::Value all(Json::arrayValue);
  BrowserTabsBarWnd* bar = tabs_bar_.get();
  BrowserTabBar* strip = bar ? bar->tab_bar() : nullptr;
  for (int i = 0; strip && i < strip->GetCount(); ++i) {
    auto* item = dynamic_cast<BrowserTabItem*>(strip->GetItemAt(i));
    WhiteBoard* board = item ? whiteboard_manager_.GetWhiteboard(item->tab_id()) : nullptr;
    if (!board) continue;
    // The saved form is flat, one element for each page of each tab, with shape colours turned
    // from ARGB into graph colour codes. UnMarshalGrapics does the reverse, so keys and colour
    // conversion must change in both together.
    const Json::Value pages = board->GetGraphics();
    if (!pages.isArray()) continue;
    for (const Json::Value& page : pages) {
      if (!page.isObject()) continue;
      Json::Value element;
      element["tab_id"] = item->tab_id();
      element["page"] = ReadInt(page, "page_id");
      element["graph"] = MapShapeColours(page["graphics"], [](const Json::Value& argb) {
        return Json::Value(ArgbToGraphColor(argb));
      });
      all.append(element);
    }
  }
  return all;
}

void ClassRoom1V1Impl::UnMarshalGrapics(const std::string& text) {
  Json::Value all;
  if (!json_read::Parse(text, &all)) {
    LOG(ERROR) << "UnMarshalGrapics error: " << text;
    return;
  }
  if (!all.isArray()) return;
  // tab id -> page -> shapes; a later element for a page replaces an
  // earlier one.
  std::map<int, std::map<int, Json::Value>> tabs;
  for (const Json::Value& element : all) {
    if (!element.isObject()) continue;
    // Elements are gathered first so that each board gets a single SetGraphics call with all its
    // pages in rising order. Elements for tab 2 page 1, tab 3 page 0 and tab 2 page 0 give board 2
    // a list of pages 0 and 1, and board 3 a list of page 0.
    tabs[ReadInt(element, "tab_id")][ReadInt(element, "page")] =
        MapShapeColours(element["graph"], [](const Json::Value& code) {
          // ARGB holds the alpha in its top byte, so opaque black is 4278190080, beyond a signed
          // int. The unsigned cast keeps such a value positive in the JSON.
          return Json::Value(static_cast<Json::UInt>(GraphColorToArgb(ColourCode(code))));
        });
  }
  for (const auto& [tab_id, pages] : tabs) {
    Json::Value graphics(Json::arrayValue);
    for (const auto& [page, shapes] : pages) {
      Json::Value entry;
      entry["page_id"] = page;
      entry["graphics"] = shapes;
      graphics.append(entry);
    }
    LOG(INFO) << "graphics of tab " << tab_id << ": " << graphics.toStyledString();
    WhiteBoard* board = whiteboard_manager_.GetWhiteboard(tab_id);
    if (board && !graphics.empty()) board->SetGraphics(graphics);
  }
}

void ClassRoom1V1Impl::SaveClosedTabRecord(int tab_id) {
  const int index = StripIndexOf(tab_id);
  // A tab with no item in the strip leaves no record. Past this test the bar and its strip are
  // known to exist, so the next line uses them unchecked.
  if (index < 0) return;
  auto* item = dynamic_cast<BrowserTabItem*>(tabs_bar_.get()->tab_bar()->GetItemAt(index));
  WhiteBoard* board = whiteboard_manager_.GetWhiteboard(tab_id);
  const TabInfo tab = board ? board->GetTabInfo() : TabInfo{};
  Json::Value record;
  record["tab_index"] = index;
  record["tab_id"] = tab_id;
  record["type"] = tab.type;
  record["name"] = item ? item->GetTabName() : tab.name;
  record["source"] = tab.source;
  record["status"] = 2;
  record["course_wares"] = board ? board->GetCoursewareInfo() : Json::Value();
  // Stored under the tab's own id, apart from the tab list, which drops the tab once it is closed.
  data_.SaveTabInfo(tab_id, WriteJsonCompact(record, false));
}
