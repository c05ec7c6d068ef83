#include "whiteboard/WhiteBoardFactory.h"

#include <glog/logging.h>

#include "whiteboard/WhiteBoardHtmlImpl.h"

WhiteBoard* CreateWhiteBoard(int courseware_type, const std::string& course_id) {
  if (courseware_type != 0) return new WhiteBoardHtmlImpl(course_id);
  // The picture board connects here once it is part of the program.
  LOG(WARNING) << "no picture whiteboard for course " << course_id;
  return nullptr;
}
