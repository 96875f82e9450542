#pragma once

namespace cv::testing
{
// Reports of failed X requests are ignored instead of ending the process, as a host does.
void ignoreXErrors();
} // namespace cv::testing
