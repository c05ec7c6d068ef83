// The in-class state cache of the first-generation classroom: the teacher's
// arrows, the student's answers, the page records and the class state of
// the running lesson, kept on the business server so that a student who
// enters the lesson again gets them back. Every write sends the whole
// collection of its key; nothing is stored locally. UI thread only.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

struct TmpPageInfo {
  int index = -1;
  int pageid = -1;
  std::string type;
  std::string url;
  int rot = 0;  // page rotation as the picture whiteboard uses it
};

// The arrow's points are in the units of the teacher's arrow message.
struct TmpArrow {
  int index = 0;
  int pageid = 0;
  float x1 = 0;
  float y1 = 0;
  float x2 = 0;
  float y2 = 0;
  int clr = 0;
};

struct TmpStudentAnswer {
  int index = 0;
  int pageid = 0;
  int pure_answer = 0;  // the right option
  int st_answer = 0;    // the option the student chose
  bool flag = false;    // true on every stored entry
};

struct TmpClassState {
  int idx = -1;
  int pageid = -1;
  int stepid = 0;
  int ts = 0;
  std::string scroll;
};

class class_tmp_data {
 public:
  explicit class_tmp_data(const std::string& course_id);
  ~class_tmp_data();
  class_tmp_data(const class_tmp_data&) = delete;
  class_tmp_data& operator=(const class_tmp_data&) = delete;

  // Keeps the window for every later reply and asks for the two keys that
  // come back: "_Arrows", then "_SelectAnswer".
  void RequestTmpData(HWND window);

  // Merge a fetched value (base64 of a JSON array) into the cache. False,
  // and the cache unchanged, when it is not base64, JSON or an array.
  bool init_student_arrow(const std::string& text);
  bool init_student_answer(const std::string& text);

  void WritePageInfo(int index, int pageid, int rot, const std::string& url);
  void WriteArrows(int index, int pageid, float x1, float y1, float x2, float y2, int clr);
  void WriteStudentAnswer(int index, int pageid, int pure_answer, int st_answer);
  void WriteClassState(int idx, int pageid, int ts, int stepid, const std::string& scroll);

  // For a stored index: sets st_answer and returns the entry's flag. For an
  // unknown one: false, st_answer untouched.
  bool GetStudentAnswer(int index, int& st_answer) const;
  // Ascending by index.
  std::vector<TmpStudentAnswer> GetStudentAnswers() const;
  std::vector<TmpPageInfo> GetPageInfos() const;
  TmpClassState GetClassState() const;
  std::map<int, TmpArrow> GetArrows() const;

 private:
  // Sends the JSON of a whole collection under course id + suffix.
  void Send(const char* suffix, const std::string& json);

  HWND reply_window_ = nullptr;
  std::string course_id_;
  std::map<int, TmpStudentAnswer> student_answers_;
  std::vector<TmpPageInfo> page_infos_;
  std::map<int, TmpArrow> arrows_;
  TmpClassState class_state_;
};
