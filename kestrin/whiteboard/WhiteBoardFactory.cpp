/*
 * Picks the board class from the courseware type and returns a new object the caller must delete.
 */
#include "whiteboard/WhiteBoardFactory.h"

#include <glog/logging.h>

#include "whiteboard/WhiteBoardHtmlImpl.h"
#include "whiteboard/WhiteBoardPictureImpl.h"

WhiteBoard* CreateWhiteBoard(int courseware_type, const std::string& course_id) {
  if (courseware_type != 0) return new WhiteBoardHtmlImpl(course_id);
  return new WhiteBoardPictureImpl(course_id);
}
